// The sysop's status pages that the start-up fills: two rows of page 1 with
// the version, the credit and the caller's name, and the "exit" page 6. The
// name stands on the bar as the game info holds it, byte for byte: the bar
// decodes no colour codes, so none is taken out and no introducer is lost.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "call/Call.h"
#include "call/DoorState.h"
#include "call/KeyInput.h"
#include "call/StatusBar.h"
#include "console/Console.h"
#include "os/ProcessClock.h"
#include "spy/StatusPages.h"
#include "tests/support/TestClock.h"

namespace {

class StartupStatusTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    Call call{clock};  // the call's state, fresh for each test
    void SetUp() override {}
};

TEST_F(StartupStatusTest, PageOneHoldsVersionCreditAndTheCallersName) {
    const struct {
        const char* name;
        std::string shown;  // the last 19 columns of row 2
    } cases[] = {
        {"Abcdefghijklmnopqrstuvwxyz", "Abcdefghijklmnopqrs"},  // 26 characters cut to 19
        {"Bob", "Bob" + std::string(16, ' ')},
        {"", std::string(19, ' ')},
    };
    for (const auto& c : cases) {
        call.door.UserName = c.name;
        call.door.StatusPages[3] = "left over";
        FillStatusPages(call);
        const std::string& page = call.door.StatusPages[1];
        ASSERT_EQ(page.size(), 154u) << c.name;
        EXPECT_EQ(
            page.substr(0, 80),
            "  Brackmoor Software   KORVATHI REALMS MODULE:  ZEVUR V1.00" + std::string(21, ' '));
        const std::string row2 = page.substr(80);
        EXPECT_EQ(row2[0], ' ');
        EXPECT_NE(row2.substr(1, 20), std::string(20, ' '));  // the credit
        EXPECT_EQ(row2.substr(21, 18), std::string(18, ' '));
        EXPECT_EQ(row2.substr(39, 16), "Alt-C - Chat w/ ");
        EXPECT_EQ(row2.substr(55), c.shown);
        for (size_t n : {2U, 3U, 4U, 5U, 7U, 8U, 9U, 10U})
            EXPECT_EQ(call.door.StatusPages[n], "") << n;
        EXPECT_EQ(call.door.StatusPages[6], "exit");
    }
}

// A caller's name as the game info holds it (cut to 36 and without its one
// trailing blank, as the start-up leaves it), and the 19 cells it fills.
struct NameCase {
    const char* label;
    std::string name;
    std::string cells;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class StatusBarName : public ::testing::TestWithParam<NameCase> {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    Call call{clock};  // the call's state, fresh for each test
};

TEST_P(StatusBarName, RowTwentyFiveShowsItsBytesCellByCell) {
    const NameCase& c = GetParam();
    ASSERT_EQ(c.cells.size(), 19u);
    call.door.UserName = c.name;
    FillStatusPages(call);
    call.door.StatusPage = 1;
    DrawStatusBar(call);
    const std::string row = " Zevur Spy Guild Door" + std::string(18, ' ') + "Alt-C - Chat w/ " +
                            c.cells + std::string(6, ' ');
    ASSERT_EQ(row.size(), 80u);
    for (int column = 1; column <= 80; ++column) {
        const ScreenCell cell = call.console.CellAt(column, 25);
        EXPECT_EQ(cell.ch, static_cast<uint8_t>(row[static_cast<size_t>(column - 1)]))
            << "column " << column;
        EXPECT_EQ(cell.attr, 0x1F) << "column " << column;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, StatusBarName,
    ::testing::Values(NameCase{"CodesABackquoteAndAFinalTilde", "~LBob`bX~",
                               "~LBob`bX~" + std::string(10, ' ')},
                      NameCase{"FinalBackquote", "Ann`", "Ann`" + std::string(15, ' ')},
                      NameCase{"EighteenLettersAndAFinalTilde", std::string(18, 'A') + "~",
                               std::string(18, 'A') + "~"},
                      NameCase{"ACursorCode", "Bo~1b", "Bo~1b" + std::string(14, ' ')},
                      NameCase{"ABellAndAScreenClear",
                               "Bo\x07"
                               "b\x1b[2J\x7f",
                               "Bo\x07"
                               "b\x1b[2J\x7f" +
                                   std::string(10, ' ')},
                      NameCase{"ACodeCutByTheNineteenthCell", std::string(18, 'A') + "~1xyz",
                               std::string(18, 'A') + "~"}),
    [](const ::testing::TestParamInfo<NameCase>& row) { return std::string(row.param.label); });

}  // namespace
