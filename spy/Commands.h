// The command menu and its five commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

void CommandMenu();
void HireSpy();
void MoveSpy();
void FireSpy();
void SpyReport();
void SecuritySweep();
void SweepPause();

// Shared by hiring, moving and the report.
uint8_t ReadPlanetCode();  // 0..99, or 255 when aborted
void ShowMapWindow(uint8_t centre);
std::string MapCellText(uint8_t value);
std::string FormatEta(int32_t ticks);
std::string FormatDuration(int32_t minutes);
extern std::array<bool, 100> OnMap;  // written by ShowMapWindow

// The codenames an empty answer at hiring is filled from, numbered from 0.
extern const std::array<std::string_view, 30> RandomCodenames;
