// The display-adapter test on the console model: the "A" lands in the
// model, which stands for the colour memory, and nothing stays behind.
#include <gtest/gtest.h>

#include "console/Console.h"
#include "console/DisplayAdapter.h"

namespace {

class DisplayAdapterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ConsoleResetForTests();
        ColorScreen = false;
    }
    void TearDown() override { ConsoleResetForTests(); }
};

TEST_F(DisplayAdapterTest, ColourScreenAndNothingVisibleRemains) {
    ConsolePutCell(12, 5, ScreenCell{'Q', 0x1E});
    ConsoleGotoXY(12, 5);
    std::string rowBefore = ConsoleRowText(5);
    DetectDisplayAdapter();
    EXPECT_TRUE(ColorScreen);
    ScreenCell cell = ConsoleCellAt(12, 5);
    EXPECT_EQ(cell.ch, 'Q');
    EXPECT_EQ(cell.attr, 0x1E);
    EXPECT_EQ(ConsoleCursorColumn(), 12);
    EXPECT_EQ(ConsoleCursorRow(), 5);
    EXPECT_EQ(ConsoleRowText(5), rowBefore);
    for (int row = 1; row <= kScreenRows; ++row) {
        if (row != 5) {
            EXPECT_EQ(ConsoleRowText(row), std::string(kScreenColumns, ' ')) << row;
        }
    }
}

TEST_F(DisplayAdapterTest, CursorInsideAWindow) {
    ConsoleSetWindow(5, 3, 40, 20);
    ConsoleGotoXY(2, 2);  // screen column 6, row 4
    ConsolePutCell(6, 4, ScreenCell{'z', 0x07});
    DetectDisplayAdapter();
    EXPECT_TRUE(ColorScreen);
    EXPECT_EQ(ConsoleCellAt(6, 4).ch, 'z');
    EXPECT_EQ(ConsoleCursorColumn(), 2);
    EXPECT_EQ(ConsoleCursorRow(), 2);
}

}  // namespace
