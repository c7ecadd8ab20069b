// ZEVUR.DAT as a sysop sees it: every record with its state, the problems
// that make the file unsound, whether it is a spy file at all, and the file
// a repair leaves. Works on the file's bytes; reading, locking and writing
// are the tool's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spy/SpyRecords.h"

enum class SpyState { Live, Dropped, Stray };  // owner 0-99, 255, 100-254

struct SpyEntry {
    size_t number = 0;  // 1 for the first record of the file
    SpyRecord record;
    uint8_t codenameLength = 0;  // the length byte as it stands, maybe above 12
    SpyState state = SpyState::Live;
};

// Who the players are, for the texts: USERS.KR's names by player number
// (code page 437), empty when unknown.
struct PlayerNames {
    std::vector<std::string> names;
    std::string Of(uint8_t player) const;  // as UTF-8, "" when unknown
};

struct SpyFileReport {
    std::vector<SpyEntry> entries;      // the whole records, in file order
    size_t size = 0;                    // bytes of the file
    size_t tornBytes = 0;               // bytes after the last whole record
    size_t senseless = 0;               // whole records that no spy file holds
    bool foreign = false;               // no spy file at all: never repaired
    std::vector<std::string> problems;  // one line each; none when sound
};

SpyFileReport InspectSpyFile(std::string_view bytes, const PlayerNames& players);

// The file that a repair leaves: the whole records in their order and byte
// for byte, without the torn tail, the dropped records and every live record
// of a player after his first. `changes` says what went, one line each.
struct SpyRepair {
    std::string bytes;
    std::vector<std::string> changes;
};
SpyRepair PlanSpyRepair(const SpyFileReport& report, const PlayerNames& players);

const char* SpyStateName(SpyState state);  // "live", "dropped", "stray"
