// The sysop's keys from the local keyboard: F1-F10 status pages, Alt-C chat.
#pragma once

#include <string>

void HandleSysopKey();
void SysopChat();
// The sysop's keys while a send waits for a caller who takes nothing: the
// status keys act at once, F6 ends the call (true), Alt-C opens the chat;
// other keys wait for the next key wait.
bool SysopKeysWhileSending();
std::string CapturedLineText();
