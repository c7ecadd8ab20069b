// Spy records for tests: one built from its fields, and the bytes of
// ZEVUR.DAT holding a list of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "spy/SpyRecords.h"

namespace spytest {

// A record as the program would have written it; a destination of 255 means
// "where he stands" (not travelling).
inline SpyRecord Spy(const std::string& codename, uint8_t owner, uint8_t skill, uint8_t location,
                     uint8_t destination = 255, int32_t arrival = 0) {
    SpyRecord spy;
    spy.Codename = codename;
    spy.Owner = owner;
    spy.Skill = skill;
    spy.Location = location;
    spy.Destination = destination == 255 ? location : destination;
    spy.ArrivalTick = arrival;
    spy.raw = EncodeSpyRecord(spy);
    return spy;
}

inline std::string Bytes(const SpyRecord& spy) {
    auto b = EncodeSpyRecord(spy);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

inline std::string Bytes(const std::vector<SpyRecord>& spies) {
    std::string out;
    for (const SpyRecord& s : spies) out += Bytes(s);
    return out;
}

}  // namespace spytest
