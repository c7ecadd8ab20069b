// The line capture, read back from the console model's cells.
#include "call/LineCapture.h"

#include <algorithm>

#include "call/Call.h"
#include "console/Console.h"

// Copies the cells left of the cursor into the call's capture, along with the cursor's column and
// the current attribute.
void CaptureLine(Call& call) {
    const int column = std::clamp(call.console.CursorColumn(), 1, kScreenColumns);
    const int row = call.console.WindowTop() + call.console.CursorRow() - 1;
    call.capture.column = static_cast<uint8_t>(column);
    call.capture.attr = call.console.attribute;
    const ScreenCell* cells = call.console.RowCells(row);
    // Stops before the cursor's own cell: column 5 copies four cells, column 1 none, and later
    // entries keep their old content.
    for (int c = 1; c < column; ++c) {
        const ScreenCell cell = cells[c - 1];
        call.capture.cells[static_cast<size_t>(c - 1)] =
            static_cast<uint16_t>(cell.ch | (cell.attr << 8));
    }
}
