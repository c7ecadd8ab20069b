// The one-line editor with its input kinds, the yes/no question, rulers.
#pragma once

#include <cstdint>
#include <string>

struct Call;

std::string DoorInputLine(Call& call, uint8_t maximum, uint8_t kind);  // kind: an input kind, 0..7
bool DoorYesNo(Call& call);
void FillToColumn(Call& call, uint8_t column, uint8_t ch);
