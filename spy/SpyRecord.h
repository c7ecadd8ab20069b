// The 21-byte record of one spy in ZEVUR.DAT: its fields, and its bytes
// decoded and encoded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kSpyRecordSize = 21;

struct SpyRecord {
    std::string Codename;     // 0, counted, capacity 12
    uint8_t Owner = 0;        // 13; 255 = to be dropped
    uint8_t Skill = 0;        // 14
    uint8_t Location = 0;     // 15
    uint8_t Destination = 0;  // 16
    int32_t ArrivalTick = 0;  // 17
    // The record as read: the codename's unused bytes travel with it, so an
    // unchanged record is written back byte for byte.
    std::array<uint8_t, kSpyRecordSize> raw{};
};

SpyRecord DecodeSpyRecord(const uint8_t* bytes);
std::array<uint8_t, kSpyRecordSize> EncodeSpyRecord(const SpyRecord& spy);
