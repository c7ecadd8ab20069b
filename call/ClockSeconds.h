// The clock in whole seconds and the day number: a 32-bit count of seconds
// since 1970 by the local date and time, which the waits and the time limits
// of the call compare.
#pragma once

#include <cstdint>

#include "os/Clock.h"

int32_t ClockSeconds(Clock& clock);
// The count for one reading of the clock, so that a reading at midnight is
// never a day late.
int32_t ClockSecondsOf(const LocalDateTime& t);
// Only the tests call it: it pins the seconds-of-day half of the count.
int32_t SecondsSinceMidnight(Clock& clock);
int32_t DayNumber(uint16_t year, uint16_t month, uint16_t day);
