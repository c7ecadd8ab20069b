// Text helpers of the door core.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string TwoDigits(int16_t n);
std::string UpperCaseText(std::string_view text);
std::string RemoveSpaces(std::string_view text);
int32_t TextToLong(std::string_view text);  // decimal or $hex, optional sign; 0 when bad
std::string AddTrailingBackslash(std::string_view path);
