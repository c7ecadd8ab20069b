// DEBUG.LOG, appended to in debug mode and never truncated.
#pragma once

#include <string>
#include <string_view>

struct Call;

void DebugLog(Call& call, std::string_view text);
void AppendLineToFile(std::string_view fileName, std::string_view text);
std::string TimeStampText();  // e.g. "Dec 21 02:52:31"
