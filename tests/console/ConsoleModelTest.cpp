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

struct Window {
    int left, top, right, bottom;
};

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
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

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

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleWriteTable : public ::testing::TestWithParam<WriteCase> {
  protected:
    void SetUp() override { ConsoleResetForTests(); }
};

TEST_P(ConsoleWriteTable, ScreenAndCursor) {
    const WriteCase& c = GetParam();
    if (c.prefill) {
        for (int r = 1; r <= kScreenRows; ++r) {
            for (int col = 1; col <= kScreenColumns; ++col) {
                ConsolePutCell(col, r, {'x', 7});
            }
        }
    }
    ConsoleSetWindow(c.window.left, c.window.top, c.window.right, c.window.bottom);
    ConsoleWrite(c.text);
    EXPECT_EQ(ConsoleCursorColumn(), c.column);
    EXPECT_EQ(ConsoleCursorRow(), c.row);
    for (const auto& [row, text] : c.rows) {
        EXPECT_EQ(Trimmed(ConsoleRowText(row)), text) << "row " << row;
    }
    EXPECT_EQ(ConsoleBellCount(), c.bells);
}

// The output path hands the console plain characters a run at a time: the
// same screen, cursor and bells as byte by byte.
TEST_P(ConsoleWriteTable, RunsOfPlainCharactersGiveTheSameScreen) {
    const WriteCase& c = GetParam();
    if (c.prefill) {
        for (int r = 1; r <= kScreenRows; ++r) {
            for (int col = 1; col <= kScreenColumns; ++col) {
                ConsolePutCell(col, r, {'x', 7});
            }
        }
    }
    ConsoleSetWindow(c.window.left, c.window.top, c.window.right, c.window.bottom);
    std::string plain;
    for (char ch : c.text) {
        if (ch == '\r' || ch == '\n' || ch == '\a' || ch == '\b') {
            ConsoleWritePlain(plain);
            plain.clear();
            ConsoleWriteChar(static_cast<uint8_t>(ch));
        } else {
            plain += ch;
        }
    }
    ConsoleWritePlain(plain);
    EXPECT_EQ(ConsoleCursorColumn(), c.column);
    EXPECT_EQ(ConsoleCursorRow(), c.row);
    for (const auto& [row, text] : c.rows) {
        EXPECT_EQ(Trimmed(ConsoleRowText(row)), text) << "row " << row;
    }
    EXPECT_EQ(ConsoleBellCount(), c.bells);
}

INSTANTIATE_TEST_SUITE_P(Writes, ConsoleWriteTable, ::testing::ValuesIn(kWriteCases));

class ConsoleModel : public ::testing::Test {
  protected:
    void SetUp() override { ConsoleResetForTests(); }
};

TEST_F(ConsoleModel, ResetLeavesABlankScreenInLightGrey) {
    ConsoleWrite("junk\a");
    ConsoleSetWindow(3, 3, 9, 9);
    CurrentAttribute = 0x1F;
    ConsolePushKeys("k");
    ConsoleResetForTests();
    EXPECT_EQ(CurrentAttribute, 7);
    EXPECT_EQ(ConsoleWindowLeft(), 1);
    EXPECT_EQ(ConsoleWindowTop(), 1);
    EXPECT_EQ(ConsoleWindowRight(), 80);
    EXPECT_EQ(ConsoleWindowBottom(), 25);
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 1);
    EXPECT_EQ(ConsoleBellCount(), 0);
    EXPECT_FALSE(ConsoleKeyPressed());
    EXPECT_EQ(ConsoleInputFd(), -1);
    EXPECT_EQ(ConsoleKeyTimeoutMs(), -1);
    for (int r = 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= kScreenColumns; ++c) {
            const ScreenCell cell = ConsoleCellAt(c, r);
            ASSERT_EQ(cell.ch, ' ');
            ASSERT_EQ(cell.attr, 7);
        }
    }
}

TEST_F(ConsoleModel, CharactersTakeTheCurrentAttribute) {
    CurrentAttribute = 0x1E;
    ConsoleWrite("A");
    CurrentAttribute = 0x8C;
    ConsoleWrite("\xFE");
    EXPECT_EQ(ConsoleCellAt(1, 1).ch, 'A');
    EXPECT_EQ(ConsoleCellAt(1, 1).attr, 0x1E);
    EXPECT_EQ(ConsoleCellAt(2, 1).ch, 0xFE);
    EXPECT_EQ(ConsoleCellAt(2, 1).attr, 0x8C);
}

TEST_F(ConsoleModel, ScrolledInRowTakesTheCurrentAttribute) {
    ConsoleSetWindow(1, 1, 80, 2);
    ConsoleWrite("one\r\ntwo");
    CurrentAttribute = 0x40;
    ConsoleWrite("\r\n");
    EXPECT_EQ(Trimmed(ConsoleRowText(1)), "two");
    EXPECT_EQ(ConsoleCellAt(1, 1).attr, 7);
    EXPECT_EQ(ConsoleCellAt(1, 2).ch, ' ');
    EXPECT_EQ(ConsoleCellAt(1, 2).attr, 0x40);
    EXPECT_EQ(ConsoleCellAt(80, 2).attr, 0x40);
    EXPECT_EQ(ConsoleCellAt(1, 3).attr, 7);  // below the window: untouched
}

TEST_F(ConsoleModel, ClearWindowFillsOnlyTheWindowAndHomes) {
    ConsoleWrite(std::string(80 * 25 - 1, '#'));
    ConsoleSetWindow(1, 24, 80, 25);
    CurrentAttribute = 0x1F;
    ConsoleWrite("xy");
    ConsoleClearWindow();
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 1);
    EXPECT_EQ(Trimmed(ConsoleRowText(23)), std::string(80, '#'));
    EXPECT_EQ(Trimmed(ConsoleRowText(24)), "");
    EXPECT_EQ(Trimmed(ConsoleRowText(25)), "");
    EXPECT_EQ(ConsoleCellAt(40, 24).attr, 0x1F);
    EXPECT_EQ(ConsoleCellAt(80, 25).attr, 0x1F);
    EXPECT_EQ(ConsoleCellAt(80, 23).attr, 7);
}

TEST_F(ConsoleModel, ClearToEolStopsAtTheWindowEdge) {
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 80; ++c) {
            ConsolePutCell(c, r, {'x', 7});
        }
    }
    ConsoleSetWindow(11, 2, 20, 3);
    ConsoleGotoXY(4, 1);
    CurrentAttribute = 0x20;
    ConsoleClearToEol();
    EXPECT_EQ(ConsoleRowText(2), std::string(13, 'x') + std::string(7, ' ') + std::string(60, 'x'));
    EXPECT_EQ(ConsoleCellAt(14, 2).attr, 0x20);
    EXPECT_EQ(ConsoleCellAt(13, 2).attr, 7);
    EXPECT_EQ(ConsoleCellAt(21, 2).attr, 7);
    EXPECT_EQ(ConsoleRowText(1), std::string(80, 'x'));
    EXPECT_EQ(ConsoleCursorColumn(), 4);
}

TEST_F(ConsoleModel, GotoIsRelativeToTheWindowAndIgnoresPositionsOutside) {
    ConsoleSetWindow(1, 24, 80, 25);
    ConsoleGotoXY(5, 2);
    ConsoleWrite("S");
    EXPECT_EQ(ConsoleCellAt(5, 25).ch, 'S');
    EXPECT_EQ(ConsoleCursorColumn(), 6);
    EXPECT_EQ(ConsoleCursorRow(), 2);
    for (const auto& [c, r] : std::vector<std::pair<int, int>>{{0, 1}, {81, 1}, {1, 0}, {1, 3}}) {
        ConsoleGotoXY(c, r);
        EXPECT_EQ(ConsoleCursorColumn(), 6) << c << "," << r;
        EXPECT_EQ(ConsoleCursorRow(), 2) << c << "," << r;
    }
}

TEST_F(ConsoleModel, SetWindowHomesTheCursorAndKeepsItOnScreen) {
    ConsoleWrite("abc");
    ConsoleSetWindow(1, 1, 80, 23);
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 1);
    ConsoleSetWindow(-5, 0, 200, 90);
    EXPECT_EQ(ConsoleWindowLeft(), 1);
    EXPECT_EQ(ConsoleWindowTop(), 1);
    EXPECT_EQ(ConsoleWindowRight(), 80);
    EXPECT_EQ(ConsoleWindowBottom(), 25);
    ConsoleSetWindow(30, 10, 20, 5);  // reversed edges shrink to one cell
    EXPECT_EQ(ConsoleWindowRight(), 30);
    EXPECT_EQ(ConsoleWindowBottom(), 10);
    ConsoleWrite("p\b");
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 1);
    EXPECT_EQ(Trimmed(ConsoleRowText(10)), "");  // the one-cell window scrolled
}

TEST_F(ConsoleModel, CellsReadBackAsPutAndOffScreenIsBlank) {
    ConsolePutCell(80, 25, {0xDB, 0x4E});
    ConsolePutCell(0, 1, {'!', 0x4E});
    ConsolePutCell(81, 1, {'!', 0x4E});
    ConsolePutCell(1, 26, {'!', 0x4E});
    EXPECT_EQ(ConsoleCellAt(80, 25).ch, 0xDB);
    EXPECT_EQ(ConsoleCellAt(80, 25).attr, 0x4E);
    EXPECT_EQ(ConsoleRowText(25).back(), '\xDB');
    EXPECT_EQ(ConsoleRowText(1), std::string(80, ' '));
    EXPECT_EQ(ConsoleCellAt(0, 0).ch, ' ');
    EXPECT_EQ(ConsoleCellAt(81, 1).attr, 7);
    EXPECT_EQ(ConsoleRowText(26), std::string(80, ' '));
}

TEST_F(ConsoleModel, PutCellsFillsOneRowAndStopsAtItsEnd) {
    const std::vector<ScreenCell> cells(5, ScreenCell{'#', 0x1F});
    ConsolePutCells(78, 3, cells.data(), cells.size());
    ConsolePutCells(1, 26, cells.data(), cells.size());
    ConsolePutCells(0, 5, cells.data(), cells.size());
    EXPECT_EQ(Trimmed(ConsoleRowText(3)), std::string(77, ' ') + "###");
    EXPECT_EQ(ConsoleCellAt(80, 3).attr, 0x1F);
    EXPECT_EQ(ConsoleRowText(4), std::string(80, ' '));  // nothing wrapped
    EXPECT_EQ(ConsoleRowText(5), std::string(80, ' '));
}

TEST_F(ConsoleModel, WriteLnEndsTheLine) {
    ConsoleWriteLn("Runtime error 2");
    EXPECT_EQ(Trimmed(ConsoleRowText(1)), "Runtime error 2");
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 2);
}

TEST_F(ConsoleModel, KeyQueueDeliversBytesInOrder) {
    ConsolePushKeys(std::string("a\0\x3B", 3));
    ASSERT_TRUE(ConsoleKeyPressed());
    EXPECT_EQ(ConsoleReadKey(), 'a');
    EXPECT_EQ(ConsoleReadKey(), 0);
    ASSERT_TRUE(ConsoleKeyPressed());
    EXPECT_EQ(ConsoleReadKey(), 0x3B);
    EXPECT_FALSE(ConsoleKeyPressed());
}

// Headless start and end: nothing drawn, and the dump holds the model's rows.
TEST(ConsoleDump, ShutdownWritesTheRowsCutOfTrailingBlanks) {
    std::string dir = (std::filesystem::temp_directory_path() / "zevur-console-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string dump = dir + "/screen.txt";
    setenv("ZEVUR_CONSOLE", "none", 1);
    setenv("ZEVUR_SCREEN_DUMP", dump.c_str(), 1);
    ConsoleInit();
    EXPECT_EQ(ConsoleInputFd(), -1);
    ConsoleWriteLn("first  ");
    ConsolePutCell(80, 3, {0xFE, 0x1F});
    ConsolePutCell(1, 25, {0xB3, 7});
    ConsoleShutdown();
    ConsoleShutdown();  // a second end changes nothing
    unsetenv("ZEVUR_SCREEN_DUMP");
    unsetenv("ZEVUR_CONSOLE");

    std::ifstream in(dump, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string want = "first\n\n" + std::string(79, ' ') + "\xFE\n";
    for (int r = 4; r <= 24; ++r) {
        want += "\n";
    }
    want += "\xB3\n";
    EXPECT_EQ(got, want);
    std::filesystem::remove_all(dir);
    ConsoleResetForTests();
}

}  // namespace
