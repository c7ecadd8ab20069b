// The line capture, read back from the console model's cells.
#include "call/LineCapture.h"

#include <algorithm>

#include "call/LocalConsole.h"

uint8_t CaptureColumn = 0;
uint8_t CaptureAttr = 0;
std::array<uint16_t, 80> CaptureCells{};

void CaptureLine() {
    const int column = std::clamp(LocalConsole.CursorColumn(), 1, kScreenColumns);
    const int row = LocalConsole.WindowTop() + LocalConsole.CursorRow() - 1;
    CaptureColumn = static_cast<uint8_t>(column);
    CaptureAttr = LocalConsole.attribute;
    for (int c = 1; c < column; ++c) {
        const ScreenCell cell = LocalConsole.CellAt(c, row);
        CaptureCells[static_cast<size_t>(c - 1)] =
            static_cast<uint16_t>(cell.ch | (cell.attr << 8));
    }
}
