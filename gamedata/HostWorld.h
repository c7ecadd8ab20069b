// A whole host-game world as its files, and the one writer that puts them
// into a game directory: zevur-world and the tests' sample worlds both write
// through it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "gamedata/Map.h"

// What the host game keeps of a world, beside the game info files.
struct HostWorld {
    std::array<PlanetRecord, kPlanetCount> planets{};
    std::vector<PlayerRecord> players;  // USERS.KR holds one record per player
    AllianceTable alliances{};
    std::array<uint8_t, kPlanetCount> x{};  // the map: coordinates per planet
    std::array<uint8_t, kPlanetCount> y{};
    std::string mapName = "GALAXY";  // the map file is <mapName>.KR
};

struct WorldFile {
    std::string name;
    std::string bytes;
};

// PLANETS.KR, USERS.KR, ALLIES.DAT and the map file, in that order.
std::vector<WorldFile> HostWorldFiles(const HostWorld& world);
WorldFile GameInfoFile(const GameInfoRecord& info, uint8_t node);  // KR-INFO.<node>

// The nodes whose game info file KR-INFO.<node> the current directory holds
// (in any case), lowest first.
std::vector<uint8_t> GameInfoNodes();

// Writes each file into the current directory, under the name it is found
// by (a lower-case copy is written over), through a scratch file <name>.NEW
// that is flushed and renamed over it, so an old file is never left half
// overwritten. Raises a run-time error on the first that fails.
void WriteWorldFiles(const std::vector<WorldFile>& files);
