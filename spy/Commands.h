// The command menu and its five commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "gamedata/GameInfo.h"

struct Game;

void CommandMenu(Game& game);
void HireSpy(Game& game);
void MoveSpy(Game& game);
void FireSpy(Game& game);
void SpyReport(Game& game);
void SecuritySweep(Game& game);
void SweepPause();

// Shared by hiring, moving and the report.
uint8_t ReadPlanetCode(const GameInfoRecord& info);  // 0..99, or 255 when aborted
// Marks the planets in the window in game.onMap.
void ShowMapWindow(Game& game, uint8_t centre);
std::string MapCellText(uint8_t value);
std::string FormatEta(const GameInfoRecord& info, int32_t ticks);  // info.TickMinutes
std::string FormatDuration(int32_t minutes);

// The codenames an empty answer at hiring is filled from, numbered from 0.
extern const std::array<std::string_view, 30> RandomCodenames;
