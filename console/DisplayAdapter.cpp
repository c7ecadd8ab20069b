// The display-adapter test run at start-up: writes an "A" through the
// console's ordinary text output and looks in which screen memory it lands.
//
// The console here is a model of the PC text screen, and that model stands
// for the colour adapter's memory: the "A" is found there and the screen is
// the colour one. There is no monochrome memory apart from it, so the
// monochrome cell always reads as 0 and can never hold the "A".
#include "console/DisplayAdapter.h"

#include <string>

#include "console/Console.h"

namespace {

uint16_t CellValue(ScreenCell cell) {
    return static_cast<uint16_t>(cell.ch | (cell.attr << 8));  // character, then attribute
}

}  // namespace

void DetectDisplayAdapter(Console& console) {
    int column = console.WindowLeft() + console.CursorColumn() - 1;
    int row = console.WindowTop() + console.CursorRow() - 1;
    int cursorColumn = console.CursorColumn();
    int cursorRow = console.CursorRow();

    ScreenCell colorSaved = console.CellAt(column, row);

    console.WriteChar('A');
    console.WriteChar(8);

    ScreenCell monoRead{0, 0};
    ScreenCell colorRead = console.CellAt(column, row);

    console.PutCell(column, row, colorSaved);
    console.GotoXY(cursorColumn, cursorRow);

    if (monoRead.ch == 'A') {
        console.colorScreen = false;
    } else if (colorRead.ch == 'A') {
        console.colorScreen = true;
    } else {
        console.WriteLn("Mono/Color routine Failed.  Please inform Grumpy Lu." +
                        std::to_string(CellValue(monoRead)) + " " +
                        std::to_string(CellValue(colorRead)));
    }
}
