// The line that held the cursor when the key wait was entered, for the
// chat's replay: its cells left of the cursor and the attribute then.
#pragma once

#include <array>
#include <cstdint>

extern uint8_t CaptureColumn;
extern uint8_t CaptureAttr;
extern std::array<uint16_t, 80> CaptureCells;  // char low byte, attribute high byte

// Fills the capture from the console's cursor row.
void CaptureLine();
