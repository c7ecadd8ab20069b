// The display-adapter test run at start-up: writes an "A" through the
// console's ordinary text output and looks in which screen memory it lands.
//
// The console here is a model of the PC text screen, and that model stands
// for the colour adapter's memory: the "A" is found there and ColorScreen
// becomes true. There is no monochrome memory apart from it, so the
// monochrome cell always reads as 0 and can never hold the "A".
#include "console/DisplayAdapter.h"

#include <string>

#include "console/Console.h"

bool ColorScreen = false;

namespace {

uint16_t CellValue(ScreenCell cell) {
    return static_cast<uint16_t>(cell.ch | (cell.attr << 8));  // character, then attribute
}

}  // namespace

void DetectDisplayAdapter() {
    int column = ConsoleWindowLeft() + ConsoleCursorColumn() - 1;
    int row = ConsoleWindowTop() + ConsoleCursorRow() - 1;
    int cursorColumn = ConsoleCursorColumn();
    int cursorRow = ConsoleCursorRow();

    ScreenCell colorSaved = ConsoleCellAt(column, row);

    ConsoleWriteChar('A');
    ConsoleWriteChar(8);

    ScreenCell monoRead{0, 0};
    ScreenCell colorRead = ConsoleCellAt(column, row);

    ConsolePutCell(column, row, colorSaved);
    ConsoleGotoXY(cursorColumn, cursorRow);

    if (monoRead.ch == 'A') {
        ColorScreen = false;
    } else if (colorRead.ch == 'A') {
        ColorScreen = true;
    } else {
        ConsoleWriteLn("Mono/Color routine Failed.  Please inform Grumpy Lu." +
                       std::to_string(CellValue(monoRead)) + " " +
                       std::to_string(CellValue(colorRead)));
    }
}
