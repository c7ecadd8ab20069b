// The cell of the PC text screen and the screen's size: what the console
// model keeps, the renderer compares and a terminal draws. The bottom of the
// console library; it includes nothing of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct ScreenCell {
    uint8_t ch;    // code page 437
    uint8_t attr;  // PC attribute: fg bits 0-3, bg bits 4-6, blink bit 7
};

// The whole screen, row by row.
using ScreenFrame = std::array<ScreenCell, static_cast<std::size_t>(kScreenColumns) * kScreenRows>;
