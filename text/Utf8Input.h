// Keys from a UTF-8 terminal as code page 437 bytes: a character that code
// page 437 has becomes its one byte (é gives 0x82), any other character and
// any malformed byte give nothing, and bytes below 0x80 pass unchanged. A
// character is never more than one key. The decoder carries a character
// that a read cut in two over to the next read; a character left
// incomplete is dropped as soon as any byte that cannot continue it
// arrives, and that byte is decoded in its own right, so no key ever waits
// behind it.
#pragma once

#include <cstddef>
#include <cstdint>

struct Utf8InputState {
    uint32_t partial = 0;  // the bits of the character so far
    uint8_t length = 0;    // bytes of the character being read (0: none)
    uint8_t have = 0;      // of which have arrived
};

// Decodes `count` bytes into `out`, which has room for `count` bytes (the
// keys are never more than the bytes). Returns the number of keys.
size_t DecodeUtf8Keys(Utf8InputState& state, const uint8_t* in, size_t count, uint8_t* out);

// True when no character is half read.
inline bool Utf8InputSettled(const Utf8InputState& state) {
    return state.length == 0;
}
