// The line capture, read back from the console model's cells.
#include "call/LineCapture.h"

#include <algorithm>

#include "call/Call.h"
#include "call/LocalConsole.h"

void CaptureLine(Call& call) {
    const int column = std::clamp(LocalConsole.CursorColumn(), 1, kScreenColumns);
    const int row = LocalConsole.WindowTop() + LocalConsole.CursorRow() - 1;
    call.capture.column = static_cast<uint8_t>(column);
    call.capture.attr = LocalConsole.attribute;
    for (int c = 1; c < column; ++c) {
        const ScreenCell cell = LocalConsole.CellAt(c, row);
        call.capture.cells[static_cast<size_t>(c - 1)] =
            static_cast<uint16_t>(cell.ch | (cell.attr << 8));
    }
}
