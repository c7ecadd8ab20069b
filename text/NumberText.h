// Numbers as text: the two-digit fields of a date and the numbers of switch
// values, decimal or $hex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string TwoDigits(int16_t n);
int32_t TextToLong(std::string_view text);  // decimal or $hex, optional sign; 0 when bad
