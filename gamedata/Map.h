// Map geometry: planet coordinates from the map file, distances, and the
// names under which locations are shown.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gamedata/GameInfo.h"
#include "os/Files.h"

inline constexpr int kPlanetCount = 100;
inline constexpr size_t kMapFileSize = 200;

// The planets' coordinates, planet n at (x[n], y[n]).
struct MapCoordinates {
    std::array<uint8_t, kPlanetCount> x{};
    std::array<uint8_t, kPlanetCount> y{};
};

// info.MapName + ".KR", opened with the look at the directory handed in
// (os/Files.h).
void LoadMap(const GameInfoRecord& info, MapCoordinates& map,
             const DirectoryLook& here = LookAtCurrentDirectory());
int16_t PlanetDistance(const MapCoordinates& map, int16_t a, int16_t b);
std::string LocationName(const GameInfoRecord& info, uint8_t location);  // info.SectorNames
