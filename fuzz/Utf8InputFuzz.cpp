// The decoder of a UTF-8 caller's keys on any bytes: every split of the
// bytes into reads gives the same keys as all of them at once; bytes below
// 0x80 come through exactly, in order, and a key from a sequence is never
// one of them; there are never more keys than bytes; and whatever came
// before, one plain byte after it settles the decoder and is delivered.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReads.h"
#include "text/Utf8Input.h"

namespace {

std::string Decode(Utf8InputState& state, const std::string& bytes) {
    std::vector<uint8_t> out(bytes.size() + 1);
    const size_t n = DecodeUtf8Keys(state, reinterpret_cast<const uint8_t*>(bytes.data()),
                                    bytes.size(), out.data());
    FUZZ_CHECK(n <= bytes.size());
    return std::string(reinterpret_cast<const char*>(out.data()), n);
}

// The keys of `bytes` read by read, each read cut at the next of `cuts`.
std::string Keys(const std::string& bytes, const std::vector<size_t>& cuts, Utf8InputState& state) {
    std::string keys;
    for (const FuzzRead& read : FuzzReads(bytes.size(), cuts))
        keys += Decode(state, bytes.substr(read.at, read.length));
    return keys;
}

std::string Plain(const std::string& s) {
    std::string plain;
    for (char c : s)
        if (static_cast<uint8_t>(c) < 0x80)
            plain += c;
    return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::vector<size_t> cuts = ConsumeCuts(input, 8);
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    Utf8InputState whole;
    const std::string keys = Keys(bytes, {}, whole);
    Utf8InputState split;
    FUZZ_CHECK(Keys(bytes, cuts, split) == keys);
    FUZZ_CHECK(Plain(keys) == Plain(bytes));

    // One plain byte settles it.
    FUZZ_CHECK(Decode(whole, "\r") == "\r");
    FUZZ_CHECK(Utf8InputSettled(whole));
    return 0;
}
