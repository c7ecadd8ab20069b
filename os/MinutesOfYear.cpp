// The minute of the year by the local clock.
#include "os/MinutesOfYear.h"

#include "os/Clock.h"

int32_t MinutesOfYear(const LocalDateTime& now) {
    static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int days = now.day - 1;
    for (int m = 1; m < now.month && m <= 12; ++m) {
        days += kMonthDays[m - 1];
        if (m == 2 && now.year % 4 == 0)
            ++days;  // every fourth year, no other rule
    }
    return days * 1440 + now.hour * 60 + now.minute;
}
