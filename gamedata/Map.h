// Map geometry: planet coordinates from the map file, distances, and the
// names under which locations are shown.
#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr int kPlanetCount = 100;
inline constexpr size_t kMapFileSize = 200;

// Written once by LoadMap.
extern std::array<uint8_t, kPlanetCount> PlanetX;
extern std::array<uint8_t, kPlanetCount> PlanetY;

void LoadMap();  // GameInfo.MapName + ".KR"
int16_t PlanetDistance(int16_t a, int16_t b);
std::string LocationName(uint8_t location);  // uses GameInfo.SectorNames
void ResetMapForTests();
