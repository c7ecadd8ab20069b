// The minute of the year by the local clock, the unit of travel times.
#pragma once

#include <cstdint>

int32_t MinutesOfYear();
