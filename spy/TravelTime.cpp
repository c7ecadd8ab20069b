// Travel-time texts: the real time until a number of game ticks has passed,
// and a number of minutes in days, hours and minutes.
#include <cstdint>
#include <string>

#include "gamedata/GameInfo.h"
#include "os/MinutesOfYear.h"
#include "spy/Commands.h"
#include "text/TextFormat.h"

namespace {

// 32-bit arithmetic that wraps as the game's own counters do, without
// signed overflow.
int32_t Wrap(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

// Ticks begin at whole multiples of TickMinutes counted from 1 January
// 00:00: the minutes left in the current tick plus t whole ticks. A tick
// length that is not positive (a damaged game info file) counts as one
// minute instead of dividing by zero.
std::string FormatEta(const GameInfoRecord& info, int32_t ticks, const LocalDateTime& now) {
    const int32_t n = info.TickMinutes > 0 ? info.TickMinutes : 1;
    const int32_t left = n - MinutesOfYear(now) % n;
    return FormatDuration(Wrap(static_cast<int64_t>(ticks) * n + left));
}

std::string FormatDuration(int32_t minutes) {
    const int32_t days = minutes / 1440;
    const int32_t hours = (minutes / 60) % 24;
    std::string text;
    if (days != 0)
        text += NumToStr(days) + "d ";
    if (days != 0 || hours != 0)
        text += NumToStr(hours) + "h ";
    text += NumToStr(minutes % 60) + "m";
    return text;
}
