// The minute of the year by the local clock, the unit of travel times.
#pragma once

#include <cstdint>

#include "os/Clock.h"

// `now`: one reading for time and date, so that midnight cannot fall between.
int32_t MinutesOfYear(const LocalDateTime& now);
