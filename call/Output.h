// The one output path to the caller: display text with colour codes goes to
// the remote terminal (with ANSI sequences) and to the local console (as a
// colour attribute) at once. The switches it obeys are in call.term.
#pragma once

#include <cstdint>
#include <string_view>

#include "call/ColorCodes.h"

struct Call;

void DoorWrite(Call& call, std::string_view text);    // at most 255 characters are taken
void DoorWriteLn(Call& call, std::string_view text);  // text + CR LF, joined text cut to 255
void DoorSendByte(Call& call, uint8_t b);
// Display text to the remote terminal only (nothing when the remote text is
// off); the local console is left as it is.
void RemoteWrite(Call& call, std::string_view text);
