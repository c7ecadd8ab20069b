// The 21-byte record of one spy in ZEVUR.DAT, field by field, little-endian.
#include "spy/SpyRecord.h"

#include "text/LittleEndian.h"

namespace {

constexpr size_t kCodenameCapacity = 12;

}  // namespace

SpyRecord DecodeSpyRecord(const uint8_t* bytes) {
    SpyRecord spy;
    spy.Codename = GetCounted(bytes, 0, kCodenameCapacity);
    spy.Owner = GetU8(bytes, 13);
    spy.Skill = GetU8(bytes, 14);
    spy.Location = GetU8(bytes, 15);
    spy.Destination = GetU8(bytes, 16);
    spy.ArrivalTick = GetI32(bytes, 17);
    for (size_t i = 0; i < kSpyRecordSize; ++i) spy.raw[i] = bytes[i];
    return spy;
}

std::array<uint8_t, kSpyRecordSize> EncodeSpyRecord(const SpyRecord& spy) {
    std::array<uint8_t, kSpyRecordSize> bytes = spy.raw;
    uint8_t* p = bytes.data();
    // An unchanged codename keeps the bytes behind its length as they were.
    if (spy.Codename != GetCounted(p, 0, kCodenameCapacity)) {
        PutCounted(p, 0, kCodenameCapacity, spy.Codename);
    }
    PutU8(p, 13, spy.Owner);
    PutU8(p, 14, spy.Skill);
    PutU8(p, 15, spy.Location);
    PutU8(p, 16, spy.Destination);
    PutI32(p, 17, spy.ArrivalTick);
    return bytes;
}
