// The key wait as the caller and the sysop meet it: the inactivity limit in
// clock minutes with its bells, the allowed set, Ctrl-P, carrier loss, the
// status bar, the line capture and the spinner.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include "call/KeyInput.h"
#include "call/LineCapture.h"
#include "call/StatusBar.h"
#include "call/TermState.h"
#include "tests/call/DoorTestSupport.h"
#include "tests/support/InChild.h"

namespace {

const std::string kBells = "\a\a\a";
// "~C~6You fell asleep!~7" and the line end, as the caller's terminal gets it.
const std::string kAsleep = "\033[0m\033[32m\033[5mYou fell asleep!\033[0m\r\n";

using KeyInputTest = DoorBench;

struct InactivityCase {
    const char* name;  // the row's test name
    LocalDateTime start;
    std::optional<LocalDateTime> sysopKeyAt;  // F1 on the local keyboard
    LocalDateTime bellsAt;
    LocalDateTime asleepAt;
};

class KeyInputInactivityTest : public DoorBench,
                               public ::testing::WithParamInterface<InactivityCase> {};

TEST_P(KeyInputInactivityTest, InactivityLimitInClockMinutes) {
    const InactivityCase& c = GetParam();
    StartClockAt(c.start);
    ConnectCaller();
    DoorState.StatusPages[1] = "page one";
    if (c.sysopKeyAt)
        Schedule(*c.sysopKeyAt, [] { ConsolePushKeys(std::string("\0\x3B", 2)); });

    DoorGetKey("Q");

    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_EQ(NowSeconds(), SecondsOfDay(c.asleepAt));
    EXPECT_EQ(CallerReceived(), kBells + kAsleep);
    EXPECT_EQ(SentAt(SecondsOfDay(c.bellsAt)), kBells);
    EXPECT_EQ(SentAt(SecondsOfDay(c.asleepAt)), kAsleep);
    EXPECT_EQ(ConsoleBellCount(), 0);  // the bells are the caller's alone
    // One sleep per clock minute: the wait wakes only when the minute
    // changes or input arrives.
    EXPECT_EQ(SleepCount(), SecondsOfDay(c.asleepAt) / 60 - SecondsOfDay(c.start) / 60);
    EXPECT_EQ(ScreenRow(1), "You fell asleep!");
}

const InactivityCase kInactivityLimitInClockMinutesCases[] = {
    {"NoKeyAtAll", At(10, 57, 30), std::nullopt, At(11, 1, 0), At(11, 2, 0)},
    // deadline at minute 0 of the next hour, warning at minute 59
    {"DeadlineAtTheTopOfTheHour", At(10, 55, 10), std::nullopt, At(10, 59, 0), At(11, 0, 0)},
    // a sysop key after the bells re-arms the deadline; no second bells
    {"SysopKeyAfterTheBellsRearmsTheDeadline", At(10, 57, 30), At(11, 1, 0), At(11, 1, 0),
     At(11, 6, 0)},
    // a sysop key before the bells moves them too
    {"SysopKeyBeforeTheBellsMovesThem", At(10, 57, 30), At(10, 59, 0), At(11, 3, 0), At(11, 4, 0)},
};

INSTANTIATE_TEST_SUITE_P(Rows, KeyInputInactivityTest,
                         ::testing::ValuesIn(kInactivityLimitInClockMinutesCases),
                         [](const ::testing::TestParamInfo<InactivityCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(KeyInputTest, WithRemoteOffNoBellsAnywhere) {
    ConnectCaller();
    TermState.RemoteOff = true;
    TermState.RemoteTextOff = true;
    DoorGetKey("Q");
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_EQ(NowSeconds(), SecondsOfDay(11, 2, 0));
    EXPECT_EQ(CallerReceived(), "");
    EXPECT_EQ(ConsoleBellCount(), 0);
    EXPECT_EQ(ScreenRow(1), "You fell asleep!");
}

TEST_F(KeyInputTest, KeysOutsideTheSetAreSwallowedWithoutEcho) {
    ConnectCaller();
    CallerSends("xn");
    DoorGetKey("YyNn");
    EXPECT_EQ(DoorState.LastKey, 110);
    EXPECT_FALSE(TermState.MustLeave);
    EXPECT_FALSE(DoorState.ChatEnded);
    EXPECT_EQ(CallerReceived(), "");
    EXPECT_EQ(ScreenRow(1), "");
}

TEST_F(KeyInputTest, LocalKeysAreDelivered) {
    ConnectCaller();
    ConsolePushKeys("aY");
    DoorGetKey("YyNn");
    EXPECT_EQ(DoorState.LastKey, 'Y');
    EXPECT_EQ(SleepCount(), 0);
}

TEST_F(KeyInputTest, CtrlPOnlyFromTheCaller) {
    ConnectCaller();
    ConsolePushKeys("\x10");
    Schedule(At(10, 58, 0), [this] { CallerSends("\x10"); });
    DoorGetKey("\x10");
    EXPECT_EQ(DoorState.LastKey, 16);
    EXPECT_FALSE(TermState.MustLeave);
    // Delivered only after the caller's Ctrl-P arrived at the first wake.
    EXPECT_EQ(NowSeconds(), SecondsOfDay(10, 58, 0));
    EXPECT_FALSE(ConsoleKeyPressed());
}

TEST_F(KeyInputTest, CarrierLostEndsTheWaitSilently) {
    ConnectCaller();
    CallerHangsUp();
    DoorGetKey("YyNn");
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_EQ(DoorState.LastKey, 1);
    EXPECT_EQ(NowSeconds(), SecondsOfDay(10, 57, 30));
    EXPECT_EQ(ScreenRow(1), "");
}

TEST_F(KeyInputTest, CarrierLostLaterEndsTheWaitAtOnce) {
    ConnectCaller();
    Schedule(At(10, 58, 0), [this] { CallerHangsUp(); });
    DoorGetKey("YyNn");
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_EQ(NowSeconds(), SecondsOfDay(10, 58, 0));
}

TEST_F(KeyInputTest, EndOfTheNodeEndsTheWaitEvenWithCarrierIgnored) {
    RunInChild([&] {
        InstallSignalHandlers();
        TermState.CarrierCheckOff = true;  // local console only
        Schedule(At(10, 59, 0), [] { std::raise(SIGTERM); });
        DoorGetKey("YyNn");
        EXPECT_TRUE(TermState.MustLeave);
        EXPECT_EQ(NowSeconds(), SecondsOfDay(10, 59, 0));
        EXPECT_EQ(ScreenRow(1), "");  // not asleep: the node was ended
    });
}

TEST_F(KeyInputTest, StatusBarInRows24And25WhiteOnBlue) {
    std::string page(160, ' ');
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>('A' + i % 26);
    DoorState.StatusPages[1] = page;
    ConsoleGotoXY(17, 25);  // whole screen still the window
    CurrentAttribute = 0x4E;

    DrawStatusBar();

    EXPECT_EQ(ConsoleRowText(24), page.substr(0, 80));
    EXPECT_EQ(ConsoleRowText(25), page.substr(80));
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(ConsoleCellAt(column, 24).attr, 0x1F);
        EXPECT_EQ(ConsoleCellAt(column, 25).attr, 0x1F);
    }
    EXPECT_EQ(ConsoleWindowTop(), 1);
    EXPECT_EQ(ConsoleWindowBottom(), 23);
    EXPECT_EQ(ConsoleCursorColumn(), 17);
    EXPECT_EQ(ConsoleCursorRow(), 23);
    EXPECT_EQ(CurrentAttribute, 0x4E);
    EXPECT_FALSE(TermState.MustLeave);
}

TEST_F(KeyInputTest, ShortPageClearsTheRestOfTheBarAndKeepsAHighCursor) {
    DoorState.StatusPages[1] = std::string(160, 'x');
    DrawStatusBar();
    DoorState.StatusPages[1] = "short";
    ConsoleGotoXY(4, 9);
    DrawStatusBar();
    EXPECT_EQ(ScreenRow(24), "short");
    EXPECT_EQ(ScreenRow(25), "");
    EXPECT_EQ(ConsoleCellAt(80, 25).attr, 0x1F);
    EXPECT_EQ(ConsoleCursorColumn(), 4);
    EXPECT_EQ(ConsoleCursorRow(), 9);
}

TEST_F(KeyInputTest, RipModeShowsRInTheFirstColumnOfPageOne) {
    DoorState.StatusPages[1] = "  banner";
    DoorState.RipMode = true;
    DrawStatusBar();
    EXPECT_EQ(ScreenRow(24), "R banner");
    EXPECT_EQ(DoorState.StatusPages[1], "R banner");
}

TEST_F(KeyInputTest, ExitPageRaisesMustLeaveAndDrawsNothing) {
    DoorState.StatusPages[1] = "banner";
    DoorState.StatusPages[6] = "exit";
    DoorState.StatusPage = 6;
    ConsoleGotoXY(5, 25);
    DrawStatusBar();
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_EQ(ScreenRow(24), "");
    EXPECT_EQ(ConsoleCellAt(1, 24).attr, 0x07);
    EXPECT_EQ(ConsoleWindowBottom(), 25);  // untouched
}

TEST_F(KeyInputTest, CaptureLineTakesTheCellsLeftOfTheCursor) {
    ConnectCaller();
    DoorWriteLn("first line");
    DoorWrite("~KName~P: ~E");
    CaptureLine();
    EXPECT_EQ(CaptureColumn, 7);
    EXPECT_EQ(CaptureAttr, 0x01);
    const std::string expectedChars = "Name: ";
    for (size_t i = 0; i < expectedChars.size(); ++i) {
        const uint8_t attr = i < 4 ? 0x0A : 0x0F;
        EXPECT_EQ(CaptureCells[i], static_cast<uint16_t>(expectedChars[i] | (attr << 8))) << i;
    }
}

TEST_F(KeyInputTest, SpinnerTurnsInPlace) {
    ConnectCaller();
    DoorWrite("Sweeping ");
    for (int i = 0; i < 5; ++i) SpinnerStep();
    EXPECT_EQ(CallerReceived(), "Sweeping >\b-\b<\b|\b>\b");
    EXPECT_EQ(DoorState.SpinnerIndex, 2);
    EXPECT_EQ(ConsoleCursorColumn(), 10);
    EXPECT_EQ(ScreenRow(1), "Sweeping >");
}

}  // namespace
