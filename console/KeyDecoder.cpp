// Key decoder: xterm, tmux and Linux console key sequences into PC keys.
#include "console/KeyDecoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "text/Cp437.h"

namespace {

constexpr char kEsc = 0x1B;
constexpr size_t kLongestSequence = 32;

// PC scan codes of the extended keys.
constexpr uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D;
constexpr uint8_t kHome = 0x47, kEnd = 0x4F, kPgUp = 0x49, kPgDn = 0x51;
constexpr uint8_t kIns = 0x52, kDel = 0x53, kShiftTab = 0x0F;
constexpr uint8_t kF1 = 0x3B;       // F1..F10 are 3Bh..44h
constexpr uint8_t kShiftF1 = 0x54;  // Shift-F1..F10: 54h..5Dh
constexpr uint8_t kCtrlF1 = 0x5E;   // Ctrl-F1..F10: 5Eh..67h
constexpr uint8_t kAltF1 = 0x68;    // Alt-F1..F10: 68h..71h

// Scan codes of the letter keys a..z, as Alt-letter delivers them.
constexpr std::array<uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// "ESC [ n ~" sequences: n and the key's scan code; function keys are given
// as their number (1..10) in `fkey` so that modifiers can shift them.
struct TildeKey {
    int number;
    uint8_t scan;
    int fkey;
};
constexpr TildeKey kTildeKeys[] = {
    {1, kHome, 0}, {2, kIns, 0}, {3, kDel, 0}, {4, kEnd, 0}, {5, kPgUp, 0}, {6, kPgDn, 0},
    {7, kHome, 0}, {8, kEnd, 0}, {11, 0, 1},   {12, 0, 2},   {13, 0, 3},    {14, 0, 4},
    {15, 0, 5},    {17, 0, 6},   {18, 0, 7},   {19, 0, 8},   {20, 0, 9},    {21, 0, 10},
};

// Final bytes of "ESC [ ... X" and "ESC O X" that name a key by themselves.
struct FinalKey {
    char final;
    uint8_t scan;
    int fkey;
};
constexpr FinalKey kFinalKeys[] = {
    {'A', kUp, 0},  {'B', kDown, 0}, {'C', kRight, 0}, {'D', kLeft, 0}, {'H', kHome, 0},
    {'F', kEnd, 0}, {'P', 0, 1},     {'Q', 0, 2},      {'R', 0, 3},     {'S', 0, 4},
};

std::string Extended(uint8_t scan) {
    return std::string{'\0', static_cast<char>(scan)};
}

KeyDecodeResult Done(size_t length, std::string key) {
    return {KeyDecodeStatus::Complete, length, std::move(key)};
}
KeyDecodeResult Drop(size_t length) {
    return {KeyDecodeStatus::Invalid, length, {}};
}
KeyDecodeResult NotYet() {
    return {KeyDecodeStatus::Partial, 0, {}};
}

// Function key n (1..10) with an xterm modifier parameter (2 Shift, 3 Alt,
// 5 Ctrl; 1 or none plain). Other combinations give the plain key.
std::string FunctionKey(int n, int modifier) {
    const uint8_t offset = static_cast<uint8_t>(n - 1);
    switch (modifier) {
        case 2:
            return Extended(kShiftF1 + offset);
        case 3:
            return Extended(kAltF1 + offset);
        case 5:
            return Extended(kCtrlF1 + offset);
        default:
            return Extended(kF1 + offset);
    }
}

// The key of ESC followed by `c` pressed as one, when it is an Alt key.
std::optional<std::string> AltKey(char c) {
    if (c >= 'a' && c <= 'z') {
        return Extended(kLetterScan[static_cast<size_t>(c - 'a')]);
    }
    if (c >= 'A' && c <= 'Z') {
        return Extended(kLetterScan[static_cast<size_t>(c - 'A')]);
    }
    if (c >= '1' && c <= '9') {
        return Extended(static_cast<uint8_t>(0x78 + (c - '1')));
    }
    if (c == '0') {
        return Extended(0x81);
    }
    if (c == '-') {
        return Extended(0x82);
    }
    if (c == '=') {
        return Extended(0x83);
    }
    return std::nullopt;
}

std::optional<std::string> FinalKeyOf(char final, int modifier) {
    for (const FinalKey& k : kFinalKeys) {
        if (k.final == final) {
            return k.fkey ? FunctionKey(k.fkey, modifier) : Extended(k.scan);
        }
    }
    return std::nullopt;
}

// What the parameter and intermediate bytes of an "ESC [" sequence said:
// up to two numbers, and whether the sequence is a report rather than a key.
struct CsiParameters {
    int numbers[2] = {-1, -1};
    int count = 0;
    bool report = false;
};

// Takes one byte of the parameters or intermediates; false for any other.
bool TakeCsiByte(unsigned char c, CsiParameters& params) {
    if (c >= '0' && c <= '9') {
        if (params.count < 2) {
            int& p = params.numbers[params.count];
            p = (p < 0 ? 0 : p) * 10 + (c - '0');
            if (p > 9999) {
                p = 9999;
            }
        }
        return true;
    }
    if (c == ';') {
        ++params.count;
        return true;
    }
    // A private marker (< = > ?) or an intermediate (no key uses them): a
    // report, not a key.
    if ((c >= 0x3C && c <= 0x3F) || (c >= 0x20 && c <= 0x2F)) {
        params.report = true;
        return true;
    }
    return false;
}

// The key of a whole "ESC [" sequence of `length` bytes ending in `final`.
KeyDecodeResult CsiKey(size_t length, char final, const CsiParameters& params) {
    const int first = params.numbers[0] < 0 ? 1 : params.numbers[0];
    const int modifier = params.numbers[1] < 0 ? 1 : params.numbers[1];
    if (params.report) {
        return Drop(length);
    }
    if (final == '~') {
        for (const TildeKey& k : kTildeKeys) {
            if (k.number == first) {
                return Done(length, k.fkey ? FunctionKey(k.fkey, modifier) : Extended(k.scan));
            }
        }
        return Drop(length);
    }
    if (final == 'Z') {
        return Done(length, Extended(kShiftTab));
    }
    // A key names itself by its final byte with the parameter 1 or none and
    // a modifier of at most 16; "ESC [ row ; column R" is a cursor report.
    if (first == 1 && modifier <= 16) {
        if (auto key = FinalKeyOf(final, modifier)) {
            return Done(length, *key);
        }
    }
    return Drop(length);
}

// "ESC [" sequences: parameters (0x30-0x3F), intermediates (0x20-0x2F), then
// a final byte (0x40-0x7E).
KeyDecodeResult DecodeCsi(std::string_view b) {
    if (b.size() < 3) {
        return NotYet();
    }
    if (b[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
        if (b.size() < 4) {
            return NotYet();
        }
        if (b[3] >= 'A' && b[3] <= 'E') {
            return Done(4, FunctionKey(b[3] - 'A' + 1, 1));
        }
        return Drop(4);
    }
    CsiParameters params;
    // Only the first bytes decide: a sequence is noise once it is longer
    // than any key's, whether or not its final byte has come yet.
    const size_t limit = std::min(b.size(), kLongestSequence + 1);
    size_t i = 2;
    for (; i < limit; ++i) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (TakeCsiByte(c, params)) {
            continue;
        }
        if (c >= 0x40 && c <= 0x7E) {
            break;
        }
        return Drop(i);  // a control byte cuts the sequence off
    }
    if (i == limit) {
        // No key sequence is this long: the bytes are noise, not a key.
        return i > kLongestSequence ? Drop(i) : NotYet();
    }
    return CsiKey(i + 1, b[i], params);
}

// "ESC O X": application-mode cursor keys, F1..F4, keypad Enter.
KeyDecodeResult DecodeSs3(std::string_view b) {
    if (b.size() < 3) {
        return NotYet();
    }
    if (b[2] == 'M') {
        return Done(3, "\r");
    }
    if (auto key = FinalKeyOf(b[2], 1)) {
        return Done(3, *key);
    }
    return Drop(3);
}

KeyDecodeResult DecodeEscape(std::string_view b) {
    if (b.size() < 2) {
        return NotYet();
    }
    if (b[1] == '[') {
        return DecodeCsi(b);
    }
    if (b[1] == 'O') {
        return DecodeSs3(b);
    }
    if (auto key = AltKey(b[1])) {
        return Done(2, *key);
    }
    return Done(1, "\x1b");  // Esc, and the next byte is a key of its own
}

// One UTF-8 character: its code page 437 byte, or nothing.
KeyDecodeResult DecodeUtf8(std::string_view b) {
    const auto lead = static_cast<unsigned char>(b[0]);
    size_t need = 0;
    char32_t u = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
        u = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        u = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        u = lead & 0x07;
    } else {
        return Drop(1);
    }
    for (size_t i = 1; i < need; ++i) {
        if (i >= b.size()) {
            return NotYet();
        }
        const auto c = static_cast<unsigned char>(b[i]);
        if ((c & 0xC0) != 0x80) {
            return Drop(i);
        }
        u = (u << 6) | (c & 0x3F);
    }
    const bool overlong = (need == 3 && u < 0x800) || (need == 4 && u < 0x10000);
    if (overlong || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) {
        return Drop(need);
    }
    if (auto c = UnicodeToCp437(u)) {
        return Done(need, std::string(1, static_cast<char>(*c)));
    }
    return Drop(need);
}

KeyDecodeResult DecodeStructure(std::string_view b) {
    const auto c = static_cast<unsigned char>(b[0]);
    if (c == kEsc) {
        return DecodeEscape(b);
    }
    if (c == 0) {
        return Drop(1);  // a NUL would pose as the start of an extended key
    }
    if (c == '\r' || c == '\n') {
        return Done(1, "\r");
    }
    if (c == 0x7F || c == 0x08) {
        return Done(1, "\b");
    }
    if (c < 0x80) {
        return Done(1, std::string(1, static_cast<char>(c)));
    }
    return DecodeUtf8(b);
}

}  // namespace

KeyDecodeResult DecodeKey(std::string_view bytes, int msSinceLastByte) {
    KeyDecodeResult r = DecodeStructure(bytes);
    if (r.status != KeyDecodeStatus::Partial || msSinceLastByte < kEscSettleMs) {
        return r;
    }
    // Nothing more came: what has begun is all there is.
    if (bytes[0] != kEsc) {
        return Drop(bytes.size());  // a cut-off UTF-8 character
    }
    if (bytes.size() >= 2) {
        if (auto key = AltKey(bytes[1])) {
            return Done(2, *key);  // ESC O alone is Alt-O
        }
    }
    return Done(1, "\x1b");
}

void DecodeKeys(std::string& pending, int msSinceLastByte, std::string& keys) {
    size_t pos = 0;
    while (pos < pending.size()) {
        const KeyDecodeResult r = DecodeKey(std::string_view(pending).substr(pos), msSinceLastByte);
        if (r.status == KeyDecodeStatus::Partial) {
            break;
        }
        keys += r.key;
        pos += r.length;
    }
    pending.erase(0, pos);
}
