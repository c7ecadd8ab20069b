// DEBUG.LOG, appended to in debug mode and never truncated.
#pragma once

#include <string>
#include <string_view>

#include "os/Clock.h"

struct Call;

void DebugLog(Call& call, std::string_view text);
void AppendLineToFile(std::string_view fileName, std::string_view text);
std::string TimeStampText(Clock& clock);  // e.g. "Dec 21 02:52:31"
