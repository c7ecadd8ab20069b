// The display-adapter test on the console model: the "A" lands in the
// model, which stands for the colour memory, and nothing stays behind.
#include <gtest/gtest.h>

#include "console/Console.h"
#include "console/DisplayAdapter.h"

namespace {

class DisplayAdapterTest : public ::testing::Test {
  protected:
    Console console_;  // fresh: the screen not yet decided
};

TEST_F(DisplayAdapterTest, ColourScreenAndNothingVisibleRemains) {
    console_.PutCell(12, 5, ScreenCell{'Q', 0x1E});
    console_.GotoXY(12, 5);
    std::string rowBefore = console_.RowText(5);
    DetectDisplayAdapter(console_);
    EXPECT_TRUE(console_.colorScreen);
    ScreenCell cell = console_.CellAt(12, 5);
    EXPECT_EQ(cell.ch, 'Q');
    EXPECT_EQ(cell.attr, 0x1E);
    EXPECT_EQ(console_.CursorColumn(), 12);
    EXPECT_EQ(console_.CursorRow(), 5);
    EXPECT_EQ(console_.RowText(5), rowBefore);
    for (int row = 1; row <= kScreenRows; ++row) {
        if (row != 5) {
            EXPECT_EQ(console_.RowText(row), std::string(kScreenColumns, ' ')) << row;
        }
    }
}

TEST_F(DisplayAdapterTest, CursorInsideAWindow) {
    console_.SetWindow(5, 3, 40, 20);
    console_.GotoXY(2, 2);  // screen column 6, row 4
    console_.PutCell(6, 4, ScreenCell{'z', 0x07});
    DetectDisplayAdapter(console_);
    EXPECT_TRUE(console_.colorScreen);
    EXPECT_EQ(console_.CellAt(6, 4).ch, 'z');
    EXPECT_EQ(console_.CursorColumn(), 2);
    EXPECT_EQ(console_.CursorRow(), 2);
}

}  // namespace
