// The one-line editor with its input kinds, the yes/no question, rulers.
#pragma once

#include <cstdint>
#include <string>

std::string DoorInputLine(uint8_t maximum, uint8_t kind);  // kind: an input kind, 0..7
bool DoorYesNo();
void FillToColumn(uint8_t column, uint8_t ch);
