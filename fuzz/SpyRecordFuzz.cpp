// The spy record decoder on any 21 bytes: the record decoded and encoded
// again is the same 21 bytes, and fields set to any values come back as
// set (the codename cut to its 12 characters).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "spy/SpyRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Exactly the record's bytes, on the heap: a read past them is caught.
    std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(kSpyRecordSize);
    if (bytes.size() < kSpyRecordSize)
        return 0;
    const SpyRecord spy = DecodeSpyRecord(bytes.data());
    const auto encoded = EncodeSpyRecord(spy);
    FUZZ_CHECK(std::vector<uint8_t>(encoded.begin(), encoded.end()) == bytes);
    FUZZ_CHECK(spy.Codename.size() <= 12);

    SpyRecord changed = spy;
    changed.Codename = input.ConsumeRandomLengthString(20);
    changed.Owner = input.ConsumeIntegral<uint8_t>();
    changed.Skill = input.ConsumeIntegral<uint8_t>();
    changed.Location = input.ConsumeIntegral<uint8_t>();
    changed.Destination = input.ConsumeIntegral<uint8_t>();
    changed.ArrivalTick = input.ConsumeIntegral<int32_t>();
    const auto written = EncodeSpyRecord(changed);
    const SpyRecord read = DecodeSpyRecord(written.data());
    FUZZ_CHECK(read.Codename == changed.Codename.substr(0, 12));
    FUZZ_CHECK(read.Owner == changed.Owner && read.Skill == changed.Skill);
    FUZZ_CHECK(read.Location == changed.Location && read.Destination == changed.Destination);
    FUZZ_CHECK(read.ArrivalTick == changed.ArrivalTick);
    return 0;
}
