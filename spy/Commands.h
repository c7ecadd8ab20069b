// The command menu and its five commands.
#pragma once

#include <cstdint>
#include <string>

#include "gamedata/GameInfo.h"
#include "os/Clock.h"

struct Call;

struct Game;

void CommandMenu(Call& call, Game& game);
void HireSpy(Call& call, Game& game);
void MoveSpy(Call& call, Game& game);
void FireSpy(Call& call, Game& game);
void SpyReport(Call& call, Game& game);
void SecuritySweep(Call& call, Game& game);
void SweepPause(Call& call);

// Shared by hiring, moving and the report.
uint8_t ReadPlanetCode(Call& call, const GameInfoRecord& info);  // 0..99, or 255 when aborted
// Marks the planets in the window in game.onMap.
void ShowMapWindow(Call& call, Game& game, uint8_t centre);
std::string MapCellText(uint8_t value);
// `now`: the call's clock's reading.
std::string FormatEta(const GameInfoRecord& info, int32_t ticks,
                      const LocalDateTime& now);  // info.TickMinutes
std::string FormatDuration(int32_t minutes);
