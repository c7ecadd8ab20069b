// The sysop's keys from the local keyboard: F1-F10 status pages, Alt-C chat.
#pragma once

#include <string>

void HandleSysopKey();
void SysopChat();
// The sysop's keys while a writer waits for room in the caller's queue (a
// caller who takes nothing): the function keys choose the status page at
// once, and the exit page (F6) ends the call; every other key, Alt-C
// included, waits in its order for the next key wait, where the chat opens.
// Writes nothing to the caller.
void StatusKeysWhileWaitingForRoom();
std::string CapturedLineText();
