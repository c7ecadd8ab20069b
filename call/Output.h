// The one output path to the caller: display text with colour codes goes to
// the remote terminal (with ANSI sequences) and to the local console (as a
// colour attribute) at once. The switches it obeys are in TermState.
#pragma once

#include <cstdint>
#include <string_view>

#include "call/ColorCodes.h"

struct CursorPosition {
    uint16_t column;
    uint16_t row;
};
// Written by the save-cursor code, read by the restore-cursor code.
extern CursorPosition SavedCursor;

void DoorWrite(std::string_view text);    // at most 255 characters are taken
void DoorWriteLn(std::string_view text);  // text + CR LF, joined text cut to 255
void DoorSendByte(uint8_t b);
// Display text to the remote terminal only (nothing when the remote text is
// off); the local console is left as it is.
void RemoteWrite(std::string_view text);
void ResetOutputForTests();
