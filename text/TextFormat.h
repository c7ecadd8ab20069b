// Text of the system's counted strings: decimal numbers, a line centred on
// the 80-column screen, a text cut to its capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

std::string NumToStr(int32_t n);
std::string CenterText(std::string_view text);

// A text cut to a capacity (every counted string of the system has one).
inline std::string CutTo(std::string_view s, size_t capacity) {
    return std::string(s.substr(0, capacity));
}
