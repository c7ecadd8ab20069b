// The key decoder on any bytes a terminal may send: every answer settles
// (a complete or invalid key takes at least one byte and at most what is
// there, a partial one takes none and only while the settle time has not
// passed), and every split of the bytes into reads, decoded as they come
// and settled at the end, gives the same keys as all of them at once.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/KeyDecoder.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReads.h"

namespace {

// The keys of `bytes` read by read, each read decoded at once (no time has
// passed since its last byte), then what is left settled by time.
std::string Keys(const std::string& bytes, const std::vector<size_t>& cuts) {
    std::string pending;
    std::string keys;
    for (const FuzzRead& read : FuzzReads(bytes.size(), cuts)) {
        pending.append(bytes, read.at, read.length);
        DecodeKeys(pending, 0, keys);
    }
    DecodeKeys(pending, kEscSettleMs, keys);
    FUZZ_CHECK(pending.empty());
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::vector<size_t> cuts = ConsumeCuts(input, 16);
    const int ms = input.ConsumeIntegralInRange<int>(0, 2 * kEscSettleMs);
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    if (bytes.empty())
        return 0;

    const KeyDecodeResult r = DecodeKey(bytes, ms);
    switch (r.status) {
        case KeyDecodeStatus::Complete:
            FUZZ_CHECK(r.length >= 1 && r.length <= bytes.size());
            FUZZ_CHECK(r.key.size() == 1 || (r.key.size() == 2 && r.key[0] == '\0'));
            break;
        case KeyDecodeStatus::Invalid:
            FUZZ_CHECK(r.length >= 1 && r.length <= bytes.size());
            FUZZ_CHECK(r.key.empty());
            break;
        case KeyDecodeStatus::Partial:
            FUZZ_CHECK(r.length == 0 && r.key.empty());
            FUZZ_CHECK(ms < kEscSettleMs);
            break;
    }
    FUZZ_CHECK(Keys(bytes, cuts) == Keys(bytes, {}));
    return 0;
}
