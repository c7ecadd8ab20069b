// The listing of zevur-spies: a table for the sysop or JSON for scripts,
// made from an inspected ZEVUR.DAT. Pure text; the tool prints it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gamedata/GameInfo.h"
#include "tools/SpyFile.h"

// What the listing knows beyond ZEVUR.DAT: the directory, the game info file
// it took the sector names and the tick from (none: planet codes, arrival
// ticks), and a note on what it could not read.
struct ListingContext {
    std::string directory;
    std::string gameInfoName;     // "" when there was none
    GameInfoRecord info;          // that file's (the sector names); empty without one
    std::optional<int32_t> tick;  // the current tick of that file
    std::vector<std::string> notes;
};

std::string SpiesTable(const SpyFileReport& report, const PlayerNames& players,
                       const ListingContext& context);
std::string SpiesJson(const SpyFileReport& report, const PlayerNames& players,
                      const ListingContext& context);
