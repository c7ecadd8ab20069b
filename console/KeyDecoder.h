// Turns the bytes that a terminal sends for its keys into the keys of a PC
// keyboard: a plain key is one byte, an extended key (function keys, arrows,
// Alt-letters) is 0 followed by its PC scan code. A pure function of the
// bytes so far and the time since the last of them, so that it can say "not
// yet" for a sequence that has only begun, and settles a lone Esc by time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class KeyDecodeStatus {
    Complete,  // `length` bytes make the key `key`
    Partial,   // the bytes begin a sequence; wait for more
    Invalid,   // `length` bytes mean no key and are to be dropped
};

struct KeyDecodeResult {
    KeyDecodeStatus status;
    size_t length;    // bytes taken from the front (0 when Partial)
    std::string key;  // one byte, or 0 and a scan code; empty unless Complete
};

// How long a begun escape sequence waits for its next byte before its Esc
// counts as the Esc key on its own.
inline constexpr int kEscSettleMs = 50;

// Decodes the key at the front of `bytes` (not empty); `msSinceLastByte` is
// the time since the last of them arrived.
KeyDecodeResult DecodeKey(std::string_view bytes, int msSinceLastByte);

// Decodes every key that `pending` holds, appends them to `keys` and removes
// the bytes taken; a sequence that has only begun stays in `pending`.
void DecodeKeys(std::string& pending, int msSinceLastByte, std::string& keys);
