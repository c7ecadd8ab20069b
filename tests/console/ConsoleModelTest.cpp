// Console model: writing, wrapping and scrolling inside a text window, the
// control bytes, clearing, and cells read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "console/Console.h"

namespace {

// Drives the console model through its public calls and compares rows, cursor, attributes, bells
// and keys with fixed values. A table of write cases runs twice, once through Write and once with
// plain runs sent to WritePlain and control bytes to WriteChar, and both ways must end alike.
// Window edges are inclusive screen positions counted from 1, while the cursor counts from the
// window's top left, so a case sets its window before it writes. The later tests change a
// console's state and read it back cell by cell, starting from the fresh Console their fixture
// holds. The last one ends a headless console and reads its dump file.
struct Window {
    int left, top, right, bottom;
};

// One write and the state it must leave. The rows are screen rows although the cursor is relative
// to the window: with a window that starts at screen row 3, text on cursor row 2 is listed under
// row 4. Rows that a case does not list are not compared.
struct WriteCase {
    const char* name;
    Window window;
    bool prefill;  // every screen cell an 'x' before the writes
    std::string text;
    int column, row;                                // cursor afterwards, window-relative
    std::vector<std::pair<int, std::string>> rows;  // screen row, text (trailing blanks cut)
    int bells;
};

constexpr Window kFull = {1, 1, 80, 25};

std::string Trimmed(std::string s) {
    // For a string of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // string is erased and a blank row compares equal to "".
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// A character in the last column moves the cursor on at once, so filling the last row scrolls
// without waiting for another character. In the 6 x 2 window at (5,2), the a's fill its first row,
// the b's fill the second and scroll the a's out, and the c's scroll the b's out. That leaves the
// c's on screen row 2, blanks on row 3 and the cursor at (1,2).
const WriteCase kWriteCases[] = {
    {"plain text advances", kFull, false, "AB", 3, 1, {{1, "AB"}}, 0},
    {"CR LF starts the next line", kFull, false, "AB\r\nC", 2, 2, {{1, "AB"}, {2, "C"}}, 0},
    {"LF alone keeps the column", kFull, false, "AB\nC", 4, 2, {{1, "AB"}, {2, "  C"}}, 0},
    {"CR alone overwrites", kFull, false, "ABC\rx", 2, 1, {{1, "xBC"}}, 0},
    {"BS does not erase", kFull, false, "AB\b", 2, 1, {{1, "AB"}}, 0},
    {"BS stops at the window edge", kFull, false, "\b\bA\bB", 2, 1, {{1, "B"}}, 0},
    {"BEL rings, shows nothing", kFull, false, "A\aB\a", 3, 1, {{1, "AB"}}, 2},
    {"wraps after the last column",
     kFull,
     false,
     std::string(81, 'a'),
     2,
     2,
     {{1, std::string(80, 'a')}, {2, "a"}},
     0},
    {"last column of the last row scrolls",
     kFull,
     false,
     std::string(24, '\n') + std::string(80, 'z'),
     1,
     25,
     {{24, std::string(80, 'z')}, {25, ""}},
     0},
    {"wraps inside a window",
     {11, 3, 20, 5},
     false,
     "ABCDEFGHIJKL",
     3,
     2,
     {{3, "          ABCDEFGHIJ"}, {4, "          KL"}},
     0},
    {"scrolls inside the window only",
     {1, 1, 80, 3},
     false,
     "1\r\n2\r\n3\r\n4",
     2,
     3,
     {{1, "2"}, {2, "3"}, {3, "4"}, {4, ""}},
     0},
    {"scroll leaves the cells beside the window",
     {5, 2, 10, 3},
     true,
     "aaaaaabbbbbbcccccc",
     1,
     2,
     {{1, std::string(80, 'x')},
      {2, "xxxxcccccc" + std::string(70, 'x')},
      {3, "xxxx      " + std::string(70, 'x')},
      {4, std::string(80, 'x')}},
     0},
    {"BS stops at a window's left edge", {5, 2, 10, 3}, false, "\bq", 2, 1, {{2, "    q"}}, 0},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WriteCase; without it a failing case would be printed as raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleWriteTable : public ::testing::TestWithParam<WriteCase> {
  protected:
    Console console_;
};

TEST_P(ConsoleWriteTable, ScreenAndCursor) {
    const WriteCase& c = GetParam();
    // The fill goes in before the window is set and covers the whole screen, so a wrap or scroll
    // that strays past the window's edges would disturb an 'x'.
    if (c.prefill) {
        for (int r = 1; r <= kScreenRows; ++r) {
            for (int col = 1; col <= kScreenColumns; ++col) {
                console_.PutCell(col, r, {'x', 7});
            }
        }
    }
    // Setting the window also homes the cursor, which is why the expected positions can count from
    // the window's first cell.
    console_.SetWindow(c.window.left, c.window.top, c.window.right, c.window.bottom);
    console_.Write(c.text);
    EXPECT_EQ(console_.CursorColumn(), c.column);
    EXPECT_EQ(console_.CursorRow(), c.row);
    for (const auto& [row, text] : c.rows) {
        EXPECT_EQ(Trimmed(console_.RowText(row)), text) << "row " << row;
    }
    EXPECT_EQ(console_.BellCount(), c.bells);
}

// The output path hands the console plain characters a run at a time: the
// same screen, cursor and bells as byte by byte.
TEST_P(ConsoleWriteTable, RunsOfPlainCharactersGiveTheSameScreen) {
    const WriteCase& c = GetParam();
    if (c.prefill) {
        for (int r = 1; r <= kScreenRows; ++r) {
            for (int col = 1; col <= kScreenColumns; ++col) {
                console_.PutCell(col, r, {'x', 7});
            }
        }
    }
    console_.SetWindow(c.window.left, c.window.top, c.window.right, c.window.bottom);
    std::string plain;
    for (char ch : c.text) {
        // A control byte ends the run collected so far. That run must be written first, or the
        // control would act on a cursor that has not yet moved past it. Text such as "\b\bA" also
        // sends empty runs to WritePlain, which must change nothing.
        if (ch == '\r' || ch == '\n' || ch == '\a' || ch == '\b') {
            console_.WritePlain(plain);
            plain.clear();
            console_.WriteChar(static_cast<uint8_t>(ch));
        } else {
            plain += ch;
        }
    }
    // Writes what follows the last control byte; for a case such as "AB", with no controls at all,
    // this is the whole text.
    console_.WritePlain(plain);
    EXPECT_EQ(console_.CursorColumn(), c.column);
    EXPECT_EQ(console_.CursorRow(), c.row);
    for (const auto& [row, text] : c.rows) {
        EXPECT_EQ(Trimmed(console_.RowText(row)), text) << "row " << row;
    }
    EXPECT_EQ(console_.BellCount(), c.bells);
}

// Both table tests take their cases from here, so a new row is checked through Write and through
// the split path.
INSTANTIATE_TEST_SUITE_P(Writes, ConsoleWriteTable, ::testing::ValuesIn(kWriteCases));

class ConsoleModel : public ::testing::Test {
  protected:
    Console console_;
};

TEST_F(ConsoleModel, ResetLeavesABlankScreenInLightGrey) {
    // The lines up to the assignment move the cursor, bell count, window, attribute and key queue
    // off their defaults, so that a value surviving the reset would show.
    console_.Write("junk\a");
    console_.SetWindow(3, 3, 9, 9);
    console_.attribute = 0x1F;
    console_.PushKeys("k");
    console_ = Console{};
    EXPECT_EQ(console_.attribute, 7);
    EXPECT_EQ(console_.WindowLeft(), 1);
    EXPECT_EQ(console_.WindowTop(), 1);
    EXPECT_EQ(console_.WindowRight(), 80);
    EXPECT_EQ(console_.WindowBottom(), 25);
    EXPECT_EQ(console_.CursorColumn(), 1);
    EXPECT_EQ(console_.CursorRow(), 1);
    EXPECT_EQ(console_.BellCount(), 0);
    EXPECT_FALSE(console_.KeyPressed());
    // -1 stands for no input descriptor here, and in the next check for no key waiting on a
    // timeout.
    EXPECT_EQ(console_.InputFd(), -1);
    EXPECT_EQ(console_.KeyTimeoutMs(), -1);
    for (int r = 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= kScreenColumns; ++c) {
            const ScreenCell cell = console_.CellAt(c, r);
            // ASSERT ends the test at the first wrong cell, where EXPECT could report up to 2000
            // of them.
            ASSERT_EQ(cell.ch, ' ');
            ASSERT_EQ(cell.attr, 7);
        }
    }
}

TEST_F(ConsoleModel, CharactersTakeTheCurrentAttribute) {
    console_.attribute = 0x1E;
    console_.Write("A");
    // Changing the attribute affects later writes; the 'A' already on screen must keep 0x1E.
    console_.attribute = 0x8C;
    console_.Write("\xFE");
    EXPECT_EQ(console_.CellAt(1, 1).ch, 'A');
    EXPECT_EQ(console_.CellAt(1, 1).attr, 0x1E);
    // The cell holds the byte unsigned, so a high character reads back as 0xFE and not as a
    // negative char.
    EXPECT_EQ(console_.CellAt(2, 1).ch, 0xFE);
    EXPECT_EQ(console_.CellAt(2, 1).attr, 0x8C);
}

TEST_F(ConsoleModel, ScrolledInRowTakesTheCurrentAttribute) {
    console_.SetWindow(1, 1, 80, 2);
    console_.Write("one\r\ntwo");
    console_.attribute = 0x40;
    // The cursor is on the window's bottom row, so this line feed scrolls: "two" moves to row 1
    // with its own attribute 7, and the blank row that comes in is filled with 0x40 across its
    // full width.
    console_.Write("\r\n");
    EXPECT_EQ(Trimmed(console_.RowText(1)), "two");
    EXPECT_EQ(console_.CellAt(1, 1).attr, 7);
    EXPECT_EQ(console_.CellAt(1, 2).ch, ' ');
    EXPECT_EQ(console_.CellAt(1, 2).attr, 0x40);
    EXPECT_EQ(console_.CellAt(80, 2).attr, 0x40);
    EXPECT_EQ(console_.CellAt(1, 3).attr, 7);  // below the window: untouched
}

TEST_F(ConsoleModel, ClearWindowFillsOnlyTheWindowAndHomes) {
    // Fills 1999 of the 2000 cells. One more character would land in the last column of the last
    // row and scroll the screen.
    console_.Write(std::string(80 * 25 - 1, '#'));
    console_.SetWindow(1, 24, 80, 25);
    console_.attribute = 0x1F;
    // Moves the cursor off the window's first cell, so the check for (1,1) after the clear tests
    // something.
    console_.Write("xy");
    console_.ClearWindow();
    EXPECT_EQ(console_.CursorColumn(), 1);
    EXPECT_EQ(console_.CursorRow(), 1);
    EXPECT_EQ(Trimmed(console_.RowText(23)), std::string(80, '#'));
    EXPECT_EQ(Trimmed(console_.RowText(24)), "");
    EXPECT_EQ(Trimmed(console_.RowText(25)), "");
    EXPECT_EQ(console_.CellAt(40, 24).attr, 0x1F);
    EXPECT_EQ(console_.CellAt(80, 25).attr, 0x1F);
    EXPECT_EQ(console_.CellAt(80, 23).attr, 7);
}

TEST_F(ConsoleModel, ClearToEolStopsAtTheWindowEdge) {
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 80; ++c) {
            console_.PutCell(c, r, {'x', 7});
        }
    }
    console_.SetWindow(11, 2, 20, 3);
    // Column 4 of a window that starts at column 11 is screen column 14, and its row 1 is screen
    // row 2. The clear therefore covers columns 14 to 20, leaving 13 x's before the 7 blanks and
    // 60 after them.
    console_.GotoXY(4, 1);
    console_.attribute = 0x20;
    console_.ClearToEol();
    EXPECT_EQ(console_.RowText(2),
              std::string(13, 'x') + std::string(7, ' ') + std::string(60, 'x'));
    EXPECT_EQ(console_.CellAt(14, 2).attr, 0x20);
    EXPECT_EQ(console_.CellAt(13, 2).attr, 7);
    EXPECT_EQ(console_.CellAt(21, 2).attr, 7);
    EXPECT_EQ(console_.RowText(1), std::string(80, 'x'));
    EXPECT_EQ(console_.CursorColumn(), 4);
}

TEST_F(ConsoleModel, GotoIsRelativeToTheWindowAndIgnoresPositionsOutside) {
    console_.SetWindow(1, 24, 80, 25);
    console_.GotoXY(5, 2);
    console_.Write("S");
    EXPECT_EQ(console_.CellAt(5, 25).ch, 'S');
    EXPECT_EQ(console_.CursorColumn(), 6);
    EXPECT_EQ(console_.CursorRow(), 2);
    // Each position lies one step outside a different side of the 80 x 2 window. The cursor must
    // stay at (6,2), not be clamped to the nearest edge.
    for (const auto& [c, r] : std::vector<std::pair<int, int>>{{0, 1}, {81, 1}, {1, 0}, {1, 3}}) {
        console_.GotoXY(c, r);
        EXPECT_EQ(console_.CursorColumn(), 6) << c << "," << r;
        EXPECT_EQ(console_.CursorRow(), 2) << c << "," << r;
    }
}

TEST_F(ConsoleModel, SetWindowHomesTheCursorAndKeepsItOnScreen) {
    console_.Write("abc");
    console_.SetWindow(1, 1, 80, 23);
    EXPECT_EQ(console_.CursorColumn(), 1);
    EXPECT_EQ(console_.CursorRow(), 1);
    // Edges outside the screen are clamped to it, giving the full 80 x 25 window.
    console_.SetWindow(-5, 0, 200, 90);
    EXPECT_EQ(console_.WindowLeft(), 1);
    EXPECT_EQ(console_.WindowTop(), 1);
    EXPECT_EQ(console_.WindowRight(), 80);
    EXPECT_EQ(console_.WindowBottom(), 25);
    console_.SetWindow(30, 10, 20, 5);  // reversed edges shrink to one cell
    EXPECT_EQ(console_.WindowRight(), 30);
    EXPECT_EQ(console_.WindowBottom(), 10);
    // In a window of one cell the 'p' fills the last column of the last row, so it scrolls away at
    // once, and the backspace finds the cursor already at column 1.
    console_.Write("p\b");
    EXPECT_EQ(console_.CursorColumn(), 1);
    EXPECT_EQ(console_.CursorRow(), 1);
    EXPECT_EQ(Trimmed(console_.RowText(10)), "");  // the one-cell window scrolled
}

TEST_F(ConsoleModel, CellsReadBackAsPutAndOffScreenIsBlank) {
    console_.PutCell(80, 25, {0xDB, 0x4E});
    // Puts outside the screen are dropped. Reads outside it give a blank with attribute 7, and a
    // row outside it reads as 80 blanks.
    console_.PutCell(0, 1, {'!', 0x4E});
    console_.PutCell(81, 1, {'!', 0x4E});
    console_.PutCell(1, 26, {'!', 0x4E});
    EXPECT_EQ(console_.CellAt(80, 25).ch, 0xDB);
    EXPECT_EQ(console_.CellAt(80, 25).attr, 0x4E);
    EXPECT_EQ(console_.RowText(25).back(), '\xDB');
    EXPECT_EQ(console_.RowText(1), std::string(80, ' '));
    EXPECT_EQ(console_.CellAt(0, 0).ch, ' ');
    EXPECT_EQ(console_.CellAt(81, 1).attr, 7);
    EXPECT_EQ(console_.RowText(26), std::string(80, ' '));
}

TEST_F(ConsoleModel, PutCellsFillsOneRowAndStopsAtItsEnd) {
    const std::vector<ScreenCell> cells(5, ScreenCell{'#', 0x1F});
    // From column 78 just three of the five cells fit, in columns 78, 79 and 80; the other two are
    // dropped.
    console_.PutCells(78, 3, cells.data(), cells.size());
    console_.PutCells(1, 26, cells.data(), cells.size());
    // A start at column 0 puts nothing at all; the cells that would fall on columns 1 to 4 are
    // dropped too.
    console_.PutCells(0, 5, cells.data(), cells.size());
    EXPECT_EQ(Trimmed(console_.RowText(3)), std::string(77, ' ') + "###");
    EXPECT_EQ(console_.CellAt(80, 3).attr, 0x1F);
    EXPECT_EQ(console_.RowText(4), std::string(80, ' '));  // nothing wrapped
    EXPECT_EQ(console_.RowText(5), std::string(80, ' '));
}

TEST_F(ConsoleModel, WriteLnEndsTheLine) {
    console_.WriteLn("Runtime error 2");
    EXPECT_EQ(Trimmed(console_.RowText(1)), "Runtime error 2");
    EXPECT_EQ(console_.CursorColumn(), 1);
    EXPECT_EQ(console_.CursorRow(), 2);
}

TEST_F(ConsoleModel, KeyQueueDeliversBytesInOrder) {
    // The length is given because the text holds a zero byte; without it the string would end
    // after 'a'.
    console_.PushKeys(std::string("a\0\x3B", 3));
    ASSERT_TRUE(console_.KeyPressed());
    EXPECT_EQ(console_.ReadKey(), 'a');
    // An extended key arrives as a zero and then its scan code, in two reads. KeyPressed must stay
    // true between them, or a caller would miss the second half.
    EXPECT_EQ(console_.ReadKey(), 0);
    ASSERT_TRUE(console_.KeyPressed());
    EXPECT_EQ(console_.ReadKey(), 0x3B);
    EXPECT_FALSE(console_.KeyPressed());
}

// Headless start and end: nothing drawn, and the dump holds the model's rows.
TEST(ConsoleDump, ShutdownWritesTheRowsCutOfTrailingBlanks) {
    std::string dir = (std::filesystem::temp_directory_path() / "zevur-console-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and dir
    // then holds the real name.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string dump = dir + "/screen.txt";
    Console console;
    console.Init("none", false, dump.c_str());
    EXPECT_EQ(console.InputFd(), -1);
    console.WriteLn("first  ");
    console.PutCell(80, 3, {0xFE, 0x1F});
    console.PutCell(1, 25, {0xB3, 7});
    console.Shutdown();
    console.Shutdown();  // a second end changes nothing

    std::ifstream in(dump, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Row 1 loses its trailing blanks, row 2 is empty, and row 3 keeps the 79 blanks that stand
    // before its last cell. Characters are dumped as their single code page bytes, not as UTF-8.
    std::string want = "first\n\n" + std::string(79, ' ') + "\xFE\n";
    // Rows 4 to 24 are blank and still give one line each, so the dump has 25 lines and a line's
    // number is its screen row.
    for (int r = 4; r <= 24; ++r) {
        want += "\n";
    }
    want += "\xB3\n";
    EXPECT_EQ(got, want);
    std::filesystem::remove_all(dir);
}

}  // namespace
