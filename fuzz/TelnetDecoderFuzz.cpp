// The telnet decoder on any byte stream from a client: its output is never
// longer than its input, and every split of the stream into reads gives the
// same data bytes as the whole stream in one read.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReads.h"
#include "link/Telnet.h"

namespace {

// Decodes `stream` read by read (`cuts` are the read lengths; the rest of the
// stream is the last read). Each read's output goes to a buffer of exactly
// the read's length, so a longer result overflows under the sanitizer.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& stream, const std::vector<size_t>& cuts) {
    TelnetSession session;
    FUZZ_CHECK(session.Begin());
    std::vector<uint8_t> data;
    for (const FuzzRead& read : FuzzReads(stream.size(), cuts)) {
        std::vector<uint8_t> in(stream.data() + read.at, stream.data() + read.at + read.length);
        std::vector<uint8_t> out(read.length);
        size_t got = session.Decode(in.data(), read.length, out.data());
        FUZZ_CHECK(got <= read.length);
        data.insert(data.end(), out.data(), out.data() + got);
    }
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider input(bytes, size);
    const std::vector<size_t> cuts = ConsumeCuts(input, 64);
    const std::vector<uint8_t> stream = input.ConsumeRemainingBytes<uint8_t>();

    const std::vector<uint8_t> whole = Decode(stream, {});
    FUZZ_CHECK(whole.size() <= stream.size());
    FUZZ_CHECK(Decode(stream, cuts) == whole);
    return 0;
}
