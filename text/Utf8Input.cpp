// UTF-8 keys into code page 437 bytes, one byte at a time.
#include "text/Utf8Input.h"

#include <optional>

#include "text/Cp437.h"

namespace {

// The key of a complete character: nothing for an overlong form, a
// surrogate, a code point beyond Unicode, or a glyph code page 437 lacks.
// The control-range glyphs are never mapped back, so a key from a sequence
// is never a control byte.
std::optional<uint8_t> KeyOf(uint32_t u, uint8_t length) {
    const bool overlong =
        (length == 2 && u < 0x80) || (length == 3 && u < 0x800) || (length == 4 && u < 0x10000);
    if (overlong || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF || u < 0x80) {
        return std::nullopt;
    }
    return UnicodeToCp437(static_cast<char32_t>(u));
}

// Starts a character at lead byte `b`; false when `b` starts none.
bool Begin(Utf8InputState& state, uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) {
        state = {static_cast<uint32_t>(b & 0x1F), 2, 1};
    } else if (b >= 0xE0 && b <= 0xEF) {
        state = {static_cast<uint32_t>(b & 0x0F), 3, 1};
    } else if (b >= 0xF0 && b <= 0xF4) {
        state = {static_cast<uint32_t>(b & 0x07), 4, 1};
    } else {
        return false;
    }
    return true;
}

}  // namespace

size_t DecodeUtf8Keys(Utf8InputState& state, const uint8_t* in, size_t count, uint8_t* out) {
    size_t keys = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = in[i];
        const bool continuation = (b & 0xC0) == 0x80;
        if (state.length != 0 && continuation) {
            state.partial = (state.partial << 6) | (b & 0x3F);
            if (++state.have == state.length) {
                if (auto key = KeyOf(state.partial, state.length)) {
                    out[keys++] = *key;
                }
                state = {};
            }
            continue;
        }
        state = {};  // a character cut short gives nothing
        if (b < 0x80) {
            out[keys++] = b;
        } else {
            Begin(state, b);  // a stray continuation or a bad lead gives nothing
        }
    }
    return keys;
}
