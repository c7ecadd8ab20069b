// A call whose console nobody watches keeps its rows where the scrolls left
// them and never puts them in screen order. Two calls take the same flood of
// mixed colour, cursor and line output side by side, one of them drawn after
// every text as a terminal or a monitor draws it: the caller of each gets
// the same bytes, the chat's capture of the cursor's line (and so its
// replay to the caller) is the same, and so are both screens.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "call/Call.h"
#include "call/LineCapture.h"
#include "call/Output.h"
#include "call/StatusBar.h"
#include "call/SysopKeys.h"
#include "console/Console.h"
#include "os/ProcessClock.h"
#include "tests/call/OutputCaller.h"
#include "tests/support/TestClock.h"

namespace {

// The pieces the flood's texts are made of: plain words, every kind of
// colour code, the codes that clear and that save and restore the cursor,
// the hot-key and prompt expansions, the doubled introducer, line ends,
// backspaces, bells and runs long enough to wrap.
const std::vector<std::string> kPieces = {
    "The Spy ",
    "report",
    " -- ",
    "~A",
    "~B",
    "~C",
    "~J",
    "~K",
    "~L",
    "~P",
    "~b",
    "~e",
    "~h",
    "~6",
    "~7",
    "~1",
    "~3",
    "~4",
    "~5",
    "~(Q~)",
    "~~",
    "`M",
    "\r\n",
    "\r\n",
    "\r\n\r\n",
    "\n",
    "\r",
    "\b\b",
    "\a",
    "\xB3\xC4\xFE",
    std::string(70, '='),
    std::string(45, '.'),
};

struct SideBySide {
    TestClock clock;
    ProcessClockScope processClock{clock};
    Call drawn{clock};
    Call unwatched{clock};
    CallerSocket drawnCaller{drawn};
    CallerSocket unwatchedCaller{unwatched};
};

// One text of the flood: pieces up to the output path's 255 characters, a
// clear of the screen now and then.
std::string FloodText(std::mt19937& random) {
    std::string text;
    const size_t pieces = 1 + random() % 12;
    for (size_t k = 0; k < pieces; ++k) text += kPieces[random() % kPieces.size()];
    if (random() % 40 == 0)
        text = "~2" + text;
    return text.substr(0, 255);
}

// The status bar as the key wait puts it on the console, with a page that
// changes now and then.
void KeyWaitLooks(Call& call, int page) {
    call.door.StatusPages[1] = "Node 1  Roy Batty  page " + std::to_string(page);
    call.door.StatusPage = 1;
    DrawStatusBar(call);
    CaptureLine(call);
}

std::string Screen(Console& console) {
    std::string rows;
    for (int r = 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= kScreenColumns; ++c) {
            const ScreenCell cell = console.CellAt(c, r);
            rows += static_cast<char>(cell.ch);
            rows += static_cast<char>(cell.attr);
        }
    }
    return rows;
}

class UnwatchedConsoleTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(UnwatchedConsoleTest, TheCallerGetsTheSameBytesAsWhenTheConsoleIsDrawn) {
    SideBySide calls;
    calls.drawnCaller.Open();
    calls.unwatchedCaller.Open();
    std::mt19937 random(GetParam());
    std::string drawnBytes, unwatchedBytes;
    for (int text = 1; text <= 1500; ++text) {
        const std::string t = FloodText(random);
        DoorWrite(calls.drawn, t);
        DoorWrite(calls.unwatched, t);
        (void)calls.drawn.console.ScreenCells();  // as the terminal or a monitor draws it
        if (text % 7 == 0) {
            KeyWaitLooks(calls.drawn, text / 50);
            KeyWaitLooks(calls.unwatched, text / 50);
            ASSERT_EQ(CapturedLineText(calls.unwatched), CapturedLineText(calls.drawn))
                << "text " << text;
            ASSERT_EQ(calls.unwatched.capture.column, calls.drawn.capture.column);
        }
        ASSERT_EQ(calls.unwatched.console.CursorColumn(), calls.drawn.console.CursorColumn());
        ASSERT_EQ(calls.unwatched.console.CursorRow(), calls.drawn.console.CursorRow());
        drawnBytes += calls.drawnCaller.Received();
        unwatchedBytes += calls.unwatchedCaller.Received();
        ASSERT_EQ(unwatchedBytes.size(), drawnBytes.size()) << "text " << text;
    }
    EXPECT_GT(drawnBytes.size(), 50000u);
    EXPECT_TRUE(unwatchedBytes == drawnBytes);
    EXPECT_TRUE(Screen(calls.unwatched.console) == Screen(calls.drawn.console));
    // The saved cursor and the attribute came out the same way too.
    EXPECT_EQ(calls.unwatched.savedCursor.column, calls.drawn.savedCursor.column);
    EXPECT_EQ(calls.unwatched.savedCursor.row, calls.drawn.savedCursor.row);
    EXPECT_EQ(calls.unwatched.console.attribute, calls.drawn.console.attribute);
}

INSTANTIATE_TEST_SUITE_P(Floods, UnwatchedConsoleTest, ::testing::Values(1u, 2u, 3u));

}  // namespace
