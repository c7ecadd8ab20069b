// Waiting for the next key from either side. Waits sleep in poll() on the
// link and the local keyboard until the next moment the loop must look at
// the clock; an idle node costs no CPU.
#pragma once

#include <cstdint>

uint8_t WaitForKey();  // 0 when it gives up
bool InputPending();
void RaiseMustLeave();
// Flushes output to the caller and the local console, then sleeps until input
// may be pending from either side, the carrier may have changed, or `maxMs`
// passes (-1: no limit). A pending lone Esc on the local keyboard shortens
// the sleep. Every waiting loop sleeps here, with `maxMs` reaching to the
// next moment it must look at the clock.
void SleepUntilInputOrTick(int maxMs);

// While a send waits for a caller who takes no bytes, the console is still
// drawn and the sysop's keys still read: the door gives the handler of those
// keys, which returns true when they ended the call (F6). Installed with the
// comm driver's initialisation as the link's wait for room.
using StalledSendKeys = bool (*)();
void SetStalledSendKeys(StalledSendKeys handler);
bool WaitForRoomToSend(int outFd, int timeoutMs);
