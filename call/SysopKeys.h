// The sysop's keys from the local keyboard: F1-F10 status pages, Alt-C chat.
#pragma once

#include <string>

void HandleSysopKey();
void SysopChat();
std::string CapturedLineText();
