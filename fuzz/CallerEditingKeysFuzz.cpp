// The caller's key decoder on any bytes, at any time since the last of them:
// it never makes more keys than bytes, leaves bytes without an Esc as they
// are, keeps nothing pending once the escape time is up, and gives the same
// keys whether the bytes come at once or one by one.
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "link/CallerEditingKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int ms = data[0] * 2;  // 0 .. 510, either side of the escape time
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string pending = bytes;
    std::string keys;
    DecodeCallerKeys(pending, ms, keys);
    FUZZ_CHECK(keys.size() + pending.size() <= bytes.size());
    if (bytes.find('\x1b') == std::string::npos)
        FUZZ_CHECK(keys == bytes && pending.empty());
    if (ms >= kCallerEscapeMs)
        FUZZ_CHECK(pending.empty());
    // What is left is a begun sequence: it starts with the Esc.
    FUZZ_CHECK(pending.empty() || pending[0] == '\x1b');

    // Byte by byte, each at once after the last, then the time up.
    std::string slow;
    std::string slowKeys;
    for (char c : bytes) {
        slow += c;
        DecodeCallerKeys(slow, 0, slowKeys);
    }
    DecodeCallerKeys(slow, kCallerEscapeMs, slowKeys);
    std::string late = bytes;
    std::string lateKeys;
    DecodeCallerKeys(late, 0, lateKeys);
    DecodeCallerKeys(late, kCallerEscapeMs, lateKeys);
    FUZZ_CHECK(slow.empty() && late.empty());
    FUZZ_CHECK(slowKeys == lateKeys);
    return 0;
}
