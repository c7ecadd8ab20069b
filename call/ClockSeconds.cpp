// The clock in whole seconds since 1970 by the local date and time, and the
// day number it is built on.
#include "call/ClockSeconds.h"

namespace {

int32_t SecondsOfDay(const LocalDateTime& t) {
    return t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace

int32_t ClockSecondsOf(const LocalDateTime& t) {
    const int64_t s =
        int64_t{DayNumber(static_cast<uint16_t>(t.year), static_cast<uint16_t>(t.month),
                          static_cast<uint16_t>(t.day))} *
            86400 +
        SecondsOfDay(t);
    return static_cast<int32_t>(s);  // wraps like the 32-bit count it is
}

int32_t ClockSeconds(Clock& clock) {
    return ClockSecondsOf(clock.Now());
}

int32_t SecondsSinceMidnight(Clock& clock) {
    return SecondsOfDay(clock.Now());
}

// 1970-01-01 is day 1; every year divisible by 4 is a leap year (centuries
// are not special). February's length follows the year asked about, so that
// every date has its own number.
int32_t DayNumber(uint16_t year, uint16_t month, uint16_t day) {
    if (year < 1970) {
        return 0;
    }
    const bool leap = year % 4 == 0;
    const uint16_t monthLengths[12] = {
        31, static_cast<uint16_t>(leap ? 29 : 28), 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years 1970 .. year-1, and the leap years among them.
    const int32_t years = year - 1970;
    const int32_t leapYears = (year - 1) / 4 - 1969 / 4;
    int32_t days = years * 365 + leapYears;
    for (int m = 1; m < month && m <= 12; ++m) {
        days += monthLengths[m - 1];
    }
    return days + day;
}
