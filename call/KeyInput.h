// Waiting for one key of a prompt's set, with the inactivity limit, the
// three warning bells, the local status bar and the sysop's keys.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The line that held the cursor when DoorGetKey was entered (for the chat's
// replay). Written by CaptureLine.
extern uint8_t CaptureColumn;
extern uint8_t CaptureAttr;
extern std::array<uint16_t, 80> CaptureCells;  // char low byte, attribute high byte

void DoorGetKey(std::string_view allowed);
void DrawStatusBar();
void SpinnerStep();
void CaptureLine();
