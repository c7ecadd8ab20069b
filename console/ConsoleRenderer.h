// What the console's drawing needs to know, kept free of any terminal: the
// cells that changed between the last drawn frame and the next one, and how
// a PC attribute looks in curses terms.
#pragma once

#include <cstdint>
#include <vector>

#include "console/ScreenCell.h"

struct CellChange {
    int column;  // 1-based screen position
    int row;
    ScreenCell cell;
};

// The cells of `next` inside the first `visibleColumns` x `visibleRows` that
// differ from `last`, row by row; with no `last` (nothing drawn yet, or the
// terminal was resized) every visible cell.
std::vector<CellChange> DiffFrames(const ScreenFrame* last, const ScreenFrame& next,
                                   int visibleColumns, int visibleRows);

// A PC attribute as curses draws it. Colours are curses numbers (0 black,
// 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white, +8 bright).
struct CellLook {
    int foreground;  // 0-15 with sixteen colours, else 0-7 and `bold` for bright
    int background;  // 0-7
    bool bold;
    bool blink;
    int pair;  // colour pair number; pair 0 is light grey on black
};

// With `sixteenColours` the bright foregrounds are colours 8-15 (pairs up to
// 127); without, they are the dark colour in bold (pairs up to 63).
CellLook LookOfAttribute(uint8_t attr, bool sixteenColours);

// The curses colour of PC colour `pc` (0-15).
int CursesColourOfPc(int pc);
