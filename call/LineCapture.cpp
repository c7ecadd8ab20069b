// The line capture, read back from the console model's cells.
#include "call/LineCapture.h"

#include <algorithm>

#include "console/Console.h"

uint8_t CaptureColumn = 0;
uint8_t CaptureAttr = 0;
std::array<uint16_t, 80> CaptureCells{};

void CaptureLine() {
    const int column = std::clamp(ConsoleCursorColumn(), 1, kScreenColumns);
    const int row = ConsoleWindowTop() + ConsoleCursorRow() - 1;
    CaptureColumn = static_cast<uint8_t>(column);
    CaptureAttr = CurrentAttribute;
    for (int c = 1; c < column; ++c) {
        const ScreenCell cell = ConsoleCellAt(c, row);
        CaptureCells[static_cast<size_t>(c - 1)] =
            static_cast<uint16_t>(cell.ch | (cell.attr << 8));
    }
}
