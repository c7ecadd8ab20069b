// The local status bar in rows 24-25: the page the sysop chose, drawn white
// on blue; the page "exit" ends the call instead. The function keys choose
// the page, also while a writer waits for room in the caller's queue.
#pragma once

#include <cstdint>

struct Call;

// Draws the current status page, or for the page "exit" raises MustLeave.
void DrawStatusBar(Call& call);
// Whether page `page` (1..10) holds no text: a function key for it leaves
// the page as it was.
bool PageEmpty(Call& call, uint8_t page);
// The sysop's keys while a writer waits for room in the caller's queue (a
// caller who takes nothing): the function keys choose the status page at
// once, and the exit page (F6) ends the call; every other key, Alt-C
// included, waits in its order for the next key wait, where the chat opens.
// Writes nothing to the caller.
void StatusKeysWhileWaitingForRoom(Call& call);
