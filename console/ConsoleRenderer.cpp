// Frame diff and attribute mapping for drawing the console model.
#include "console/ConsoleRenderer.h"

#include <algorithm>

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) into
// the ANSI order that curses uses.
constexpr int kPcToCurses[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool SameCell(const ScreenCell& a, const ScreenCell& b) {
    return a.ch == b.ch && a.attr == b.attr;
}

}  // namespace

std::vector<CellChange> DiffFrames(const ScreenFrame* last, const ScreenFrame& next,
                                   int visibleColumns, int visibleRows) {
    const int columns = std::clamp(visibleColumns, 0, kScreenColumns);
    const int rows = std::clamp(visibleRows, 0, kScreenRows);
    std::vector<CellChange> changes;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            const size_t index = static_cast<size_t>((row - 1) * kScreenColumns + column - 1);
            if (last == nullptr || !SameCell((*last)[index], next[index])) {
                changes.push_back({column, row, next[index]});
            }
        }
    }
    return changes;
}

int CursesColourOfPc(int pc) {
    return kPcToCurses[pc & 7] + (pc & 8);
}

CellLook LookOfAttribute(uint8_t attr, bool sixteenColours) {
    const int fg = CursesColourOfPc(attr & 0x0F);
    const int bg = CursesColourOfPc((attr >> 4) & 0x07);
    CellLook look{};
    look.blink = (attr & 0x80) != 0;
    look.background = bg;
    if (sixteenColours) {
        look.foreground = fg;
        look.bold = false;
    } else {
        look.foreground = fg & 7;
        look.bold = (fg & 8) != 0;
    }
    // Pair numbers are laid out so that pair 0, the one curses keeps for the
    // default colours, is light grey on black, the PC's usual attribute.
    look.pair = ((look.foreground ^ 7) << 3) | bg;
    return look;
}
