// The console's table of row places against a plain model of the screen that
// moves every cell on a scroll: the same cells, cursor and bells after every
// step of a long run of writes, scrolls, clears, windows and cells put
// directly, whether the frame is read in screen order at every step (a
// console drawn on a terminal or a monitor) or only at the end (a headless
// console that nobody watches).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "console/Console.h"

namespace {

// The screen as a PC text console keeps it, cell by cell, with nothing
// clever: the reference the console must agree with.
class PlainScreen {
  public:
    PlainScreen() { cells_.fill({' ', 7}); }
    uint8_t attribute = 7;

    void SetWindow(int left, int top, int right, int bottom) {
        left_ = std::clamp(left, 1, kScreenColumns);
        right_ = std::clamp(right, left_, kScreenColumns);
        top_ = std::clamp(top, 1, kScreenRows);
        bottom_ = std::clamp(bottom, top_, kScreenRows);
        column_ = row_ = 1;
    }
    void GotoXY(int column, int row) {
        if (column >= 1 && column <= right_ - left_ + 1 && row >= 1 && row <= bottom_ - top_ + 1) {
            column_ = column;
            row_ = row;
        }
    }
    void ClearWindow() {
        for (int r = top_; r <= bottom_; ++r) Fill(r, left_, right_);
        column_ = row_ = 1;
    }
    void ClearToEol() { Fill(top_ + row_ - 1, left_ + column_ - 1, right_); }
    void WriteChar(uint8_t c) {
        if (c == 13) {
            column_ = 1;
        } else if (c == 10) {
            LineFeed();
        } else if (c == 7) {
            ++bells_;
        } else if (c == 8) {
            column_ = std::max(1, column_ - 1);
        } else {
            At(left_ + column_ - 1, top_ + row_ - 1) = {c, attribute};
            if (column_ < right_ - left_ + 1) {
                ++column_;
            } else {
                column_ = 1;
                LineFeed();
            }
        }
    }
    void PutCells(int column, int row, const ScreenCell* cells, int count) {
        for (int k = 0; k < count && column + k <= kScreenColumns; ++k)
            At(column + k, row) = cells[k];
    }

    ScreenCell Cell(int column, int row) const {
        return cells_[static_cast<size_t>((row - 1) * kScreenColumns + column - 1)];
    }
    int Column() const { return column_; }
    int Row() const { return row_; }
    int Bells() const { return bells_; }

  private:
    ScreenCell& At(int column, int row) {
        return cells_[static_cast<size_t>((row - 1) * kScreenColumns + column - 1)];
    }
    void Fill(int row, int from, int to) {
        for (int c = from; c <= to; ++c) At(c, row) = {' ', attribute};
    }
    void LineFeed() {
        if (row_ < bottom_ - top_ + 1) {
            ++row_;
            return;
        }
        for (int r = top_; r < bottom_; ++r)
            for (int c = left_; c <= right_; ++c) At(c, r) = At(c, r + 1);
        Fill(bottom_, left_, right_);
    }

    ScreenFrame cells_{};
    int left_ = 1, top_ = 1, right_ = kScreenColumns, bottom_ = kScreenRows;
    int column_ = 1, row_ = 1, bells_ = 0;
};

struct RunCase {
    const char* name;
    unsigned seed;
    bool drawnEveryStep;  // the frame read in screen order after each step
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

// The windows the program uses (the whole screen, the text above the status
// bar, the status bar's two rows) and some it does not (a narrow one, whose
// scroll moves cells, and a single row).
constexpr std::array<std::array<int, 4>, 6> kWindows = {{
    {1, 1, 80, 25},
    {1, 1, 80, 23},
    {1, 24, 80, 25},
    {5, 2, 10, 6},
    {1, 12, 80, 12},
    {1, 3, 80, 20},
}};

class ConsoleRowTable : public ::testing::TestWithParam<RunCase> {
  protected:
    // One random step on both screens.
    void Step(std::mt19937& random) {
        const auto pick = [&random](int n) {
            return static_cast<int>(random() % static_cast<unsigned>(n));
        };
        const int what = pick(100);
        if (what < 40) {
            std::string text(static_cast<size_t>(1 + pick(90)), ' ');
            for (char& ch : text) ch = static_cast<char>(33 + pick(200));
            console_.WritePlain(text);
            for (char ch : text) plain_.WriteChar(static_cast<uint8_t>(ch));
        } else if (what < 70) {
            static constexpr uint8_t kControls[] = {13, 10, 10, 10, 7, 8, 'x'};
            const uint8_t c = kControls[pick(static_cast<int>(sizeof kControls))];
            console_.WriteChar(c);
            plain_.WriteChar(c);
        } else if (what < 78) {
            const uint8_t attribute = static_cast<uint8_t>(pick(256));
            console_.attribute = attribute;
            plain_.attribute = attribute;
        } else if (what < 84) {
            const int column = pick(82), row = pick(27);
            console_.GotoXY(column, row);
            plain_.GotoXY(column, row);
        } else if (what < 88) {
            const auto& w = kWindows[static_cast<size_t>(pick(static_cast<int>(kWindows.size())))];
            console_.SetWindow(w[0], w[1], w[2], w[3]);
            plain_.SetWindow(w[0], w[1], w[2], w[3]);
        } else if (what < 90) {
            console_.ClearWindow();
            plain_.ClearWindow();
        } else if (what < 94) {
            console_.ClearToEol();
            plain_.ClearToEol();
        } else {
            std::array<ScreenCell, 12> cells{};
            for (ScreenCell& cell : cells)
                cell = {static_cast<uint8_t>(pick(256)), static_cast<uint8_t>(pick(256))};
            const int column = 1 + pick(80), row = 1 + pick(25), count = 1 + pick(12);
            console_.PutCells(column, row, cells.data(), static_cast<size_t>(count));
            plain_.PutCells(column, row, cells.data(), count);
        }
    }
    // Every cell (each row as RowCells gives it, and the cursor's row cell
    // by cell too), the cursor and the bells; false at the first difference.
    bool Same(int step) {
        EXPECT_EQ(console_.CursorColumn(), plain_.Column()) << "step " << step;
        EXPECT_EQ(console_.CursorRow(), plain_.Row()) << "step " << step;
        EXPECT_EQ(console_.BellCount(), plain_.Bells()) << "step " << step;
        const int cursorRow = console_.WindowTop() + console_.CursorRow() - 1;
        for (int r = 1; r <= kScreenRows; ++r) {
            const ScreenCell* row = console_.RowCells(r);
            for (int c = 1; c <= kScreenColumns; ++c) {
                const ScreenCell want = plain_.Cell(c, r);
                const ScreenCell got = r == cursorRow ? console_.CellAt(c, r) : row[c - 1];
                if (got.ch != want.ch || got.attr != want.attr) {
                    ADD_FAILURE() << "step " << step << ": cell " << c << "," << r;
                    return false;
                }
            }
        }
        return !::testing::Test::HasFailure();
    }
    // The frame in screen order, as the terminal and the monitors get it.
    bool SameFrame(int step) {
        const ScreenFrame& frame = console_.ScreenCells();
        for (int r = 1; r <= kScreenRows; ++r) {
            for (int c = 1; c <= kScreenColumns; ++c) {
                const ScreenCell got = frame[static_cast<size_t>((r - 1) * kScreenColumns + c - 1)];
                const ScreenCell want = plain_.Cell(c, r);
                if (got.ch != want.ch || got.attr != want.attr) {
                    ADD_FAILURE() << "step " << step << ": frame cell " << c << "," << r;
                    return false;
                }
            }
        }
        return true;
    }

    Console console_;
    PlainScreen plain_;
};

TEST_P(ConsoleRowTable, AgreesWithAScreenThatMovesItsCells) {
    const RunCase& c = GetParam();
    std::mt19937 random(c.seed);
    constexpr int kSteps = 4000;
    for (int step = 1; step <= kSteps; ++step) {
        Step(random);
        if (!Same(step))
            return;
        if (c.drawnEveryStep && !SameFrame(step))
            return;
    }
    EXPECT_TRUE(SameFrame(kSteps));
    EXPECT_TRUE(Same(kSteps));  // reading the frame changed nothing
}

const RunCase kRuns[] = {
    {"DrawnEveryStep1", 1, true}, {"DrawnEveryStep2", 2, true}, {"NeverDrawn1", 1, false},
    {"NeverDrawn3", 3, false},    {"NeverDrawn4", 4, false},
};

INSTANTIATE_TEST_SUITE_P(Runs, ConsoleRowTable, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& row) {
                             return std::string(row.param.name);
                         });

// A scroll of the whole width copies no cells: the rows that scrolled are
// found in their new places without the frame being read in between, and a
// console moved or assigned takes the table with it.
TEST(ConsoleRowTableMove, AMovedConsoleKeepsItsRowsInTheirPlaces) {
    Console console;
    console.SetWindow(1, 1, 80, 23);
    for (int line = 1; line <= 40; ++line) console.WriteLn("line " + std::to_string(line));
    Console moved = std::move(console);
    Console assigned;
    assigned = std::move(moved);
    for (int r = 1; r <= 22; ++r) {
        std::string text = assigned.RowText(r);
        text.erase(text.find_last_not_of(' ') + 1);
        EXPECT_EQ(text, "line " + std::to_string(18 + r)) << "row " << r;
    }
    EXPECT_EQ(assigned.RowText(23), std::string(80, ' '));
    EXPECT_EQ(assigned.CursorRow(), 23);
}

}  // namespace
