// The sysop's keys from the local keyboard: F1-F10 status pages, Alt-C chat.
#pragma once

#include <string>

struct Call;

void HandleSysopKey(Call& call);
void SysopChat(Call& call);
std::string CapturedLineText(Call& call);
