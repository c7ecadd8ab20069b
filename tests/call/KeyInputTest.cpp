// The key wait as the caller and the sysop meet it: the inactivity limit in
// clock minutes with its bells, the allowed set, Ctrl-P, carrier loss, the
// status bar, the line capture and the spinner.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include "call/Call.h"
#include "call/KeyInput.h"
#include "call/LineCapture.h"
#include "call/StatusBar.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "tests/call/DoorTestSupport.h"
#include "tests/support/InChild.h"

namespace {

// The expected transcripts are compared byte for byte, so exactly three BEL characters have to
// arrive, and just once in a wait.
const std::string kBells = "\a\a\a";
// "~C~6You fell asleep!~7" and the line end, as the caller's terminal gets it.
const std::string kAsleep = "\033[0m\033[32m\033[5mYou fell asleep!\033[0m\r\n";

using KeyInputTest = DoorBench;

// One row of the inactivity table. SentAt matches the exact second, so bellsAt and asleepAt must
// name moments at which the wait wakes, which are whole minutes here.
struct InactivityCase {
    const char* name;  // the row's test name
    LocalDateTime start;
    std::optional<LocalDateTime> sysopKeyAt;  // F1 on the local keyboard
    LocalDateTime bellsAt;
    LocalDateTime asleepAt;
};

// DoorBench already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class KeyInputInactivityTest : public DoorBench,
                               public ::testing::WithParamInterface<InactivityCase> {};

TEST_P(KeyInputInactivityTest, InactivityLimitInClockMinutes) {
    const InactivityCase& c = GetParam();
    // Replaces the 10:57:30 set by SetUp. Going through StartClockAt also resets the time that
    // output before the first sleep is filed under, which setting the clock directly would not do.
    StartClockAt(c.start);
    ConnectCaller();
    call.door.StatusPages[1] = "page one";
    // The key is a zero byte followed by 0x3B, so its string needs the explicit length of 2; built
    // from the bare literal it would end at the zero and be empty.
    if (c.sysopKeyAt)
        Schedule(*c.sysopKeyAt, [this] { call.console.PushKeys(std::string("\0\x3B", 2)); });

    // Nobody sends a Q, so the time limit alone ends this call. The fake clock moves on in the
    // sleeps: from 10:57:30 with no sysop key there are five, waking at 10:58:00 up to 11:02:00.
    DoorGetKey(call, "Q");

    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_EQ(NowSeconds(), SecondsOfDay(c.asleepAt));
    // Must come before the SentAt checks. The farewell goes out after the last sleep, so only the
    // flush and drain in CallerReceived file it under asleepAt. The exact match also rules out a
    // second set of bells after a sysop key.
    EXPECT_EQ(CallerReceived(), kBells + kAsleep);
    EXPECT_EQ(SentAt(SecondsOfDay(c.bellsAt)), kBells);
    EXPECT_EQ(SentAt(SecondsOfDay(c.asleepAt)), kAsleep);
    EXPECT_EQ(call.console.BellCount(), 0);  // the bells are the caller's alone
    // One sleep per clock minute: the wait wakes only when the minute
    // changes or input arrives.
    EXPECT_EQ(SleepCount(), SecondsOfDay(c.asleepAt) / 60 - SecondsOfDay(c.start) / 60);
    EXPECT_EQ(ScreenRow(call, 1), "You fell asleep!");
}

// The deadline is five clock minutes after the minute of the start or of the sysop's key, seconds
// ignored, and the bells come one minute earlier: 10:57:30 gives 11:02:00 and 11:01:00, and a key
// at 10:59:00 moves them to 11:04:00 and 11:03:00.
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

// The row names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Rows, KeyInputInactivityTest,
                         ::testing::ValuesIn(kInactivityLimitInClockMinutesCases),
                         [](const ::testing::TestParamInfo<InactivityCase>& row) {
                             return std::string(row.param.name);
                         });

// The limit still runs with the remote side off. The bells are dropped, not rerouted to the local
// speaker, while the farewell still shows on the local screen.
TEST_F(KeyInputTest, WithRemoteOffNoBellsAnywhere) {
    ConnectCaller();
    call.term.RemoteOff = true;
    call.term.RemoteTextOff = true;
    DoorGetKey(call, "Q");
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_EQ(NowSeconds(), SecondsOfDay(11, 2, 0));
    EXPECT_EQ(CallerReceived(), "");
    EXPECT_EQ(call.console.BellCount(), 0);
    EXPECT_EQ(ScreenRow(call, 1), "You fell asleep!");
}

TEST_F(KeyInputTest, KeysOutsideTheSetAreSwallowedWithoutEcho) {
    ConnectCaller();
    CallerSends("xn");
    DoorGetKey(call, "YyNn");
    // 110 is 'n': the 'x' before it was read and dropped, and the wait went on to the next key.
    EXPECT_EQ(call.door.LastKey, 110);
    EXPECT_FALSE(call.term.MustLeave);
    EXPECT_FALSE(call.door.ChatEnded);
    EXPECT_EQ(CallerReceived(), "");
    EXPECT_EQ(ScreenRow(call, 1), "");
}

TEST_F(KeyInputTest, LocalKeysAreDelivered) {
    ConnectCaller();
    call.console.PushKeys("aY");
    DoorGetKey(call, "YyNn");
    EXPECT_EQ(call.door.LastKey, 'Y');
    // Both keys were queued before the wait began, so it finishes without sleeping even though the
    // first one is refused.
    EXPECT_EQ(SleepCount(), 0);
}

TEST_F(KeyInputTest, CtrlPOnlyFromTheCaller) {
    ConnectCaller();
    call.console.PushKeys("\x10");
    Schedule(At(10, 58, 0), [this] { CallerSends("\x10"); });
    DoorGetKey(call, "\x10");
    EXPECT_EQ(call.door.LastKey, 16);
    EXPECT_FALSE(call.term.MustLeave);
    // Delivered only after the caller's Ctrl-P arrived at the first wake.
    EXPECT_EQ(NowSeconds(), SecondsOfDay(10, 58, 0));
    // The sysop's Ctrl-P was taken out of the queue and discarded, not left there for the next
    // read.
    EXPECT_FALSE(call.console.KeyPressed());
}

TEST_F(KeyInputTest, CarrierLostEndsTheWaitSilently) {
    ConnectCaller();
    CallerHangsUp();
    DoorGetKey(call, "YyNn");
    EXPECT_TRUE(call.term.MustLeave);
    // 1 is not in the allowed set, so after a wait LastKey can hold a value the caller of
    // DoorGetKey did not ask for; MustLeave tells the cases apart.
    EXPECT_EQ(call.door.LastKey, 1);
    // The clock has not moved, so the lost carrier was noticed before the first sleep.
    EXPECT_EQ(NowSeconds(), SecondsOfDay(10, 57, 30));
    EXPECT_EQ(ScreenRow(call, 1), "");
}

TEST_F(KeyInputTest, CarrierLostLaterEndsTheWaitAtOnce) {
    ConnectCaller();
    Schedule(At(10, 58, 0), [this] { CallerHangsUp(); });
    DoorGetKey(call, "YyNn");
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_EQ(NowSeconds(), SecondsOfDay(10, 58, 0));
}

TEST_F(KeyInputTest, EndOfTheNodeEndsTheWaitEvenWithCarrierIgnored) {
    // Signal handlers and a raised SIGTERM affect the whole process, so this body is kept apart
    // from the other tests.
    RunInChild([&] {
        InstallSignalHandlers();
        call.term.CarrierCheckOff = true;  // local console only
        // raise returns only after the handler has run, so the signal is already recorded when the
        // sleep at 10:59:00 ends, well before the 11:02:00 limit.
        Schedule(At(10, 59, 0), [] { std::raise(SIGTERM); });
        DoorGetKey(call, "YyNn");
        EXPECT_TRUE(call.term.MustLeave);
        EXPECT_EQ(NowSeconds(), SecondsOfDay(10, 59, 0));
        EXPECT_EQ(ScreenRow(call, 1), "");  // not asleep: the node was ended
    });
}

TEST_F(KeyInputTest, StatusBarInRows24And25WhiteOnBlue) {
    std::string page(160, ' ');
    // The alphabet repeats every 26 cells, so row 24 starts with 'A' and row 25 with 'C' (80 % 26
    // = 2); swapped or repeated rows would fail.
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>('A' + i % 26);
    call.door.StatusPages[1] = page;
    call.console.GotoXY(17, 25);  // whole screen still the window
    call.console.attribute = 0x4E;

    DrawStatusBar(call);

    EXPECT_EQ(call.console.RowText(24), page.substr(0, 80));
    EXPECT_EQ(call.console.RowText(25), page.substr(80));
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(call.console.CellAt(column, 24).attr, 0x1F);
        EXPECT_EQ(call.console.CellAt(column, 25).attr, 0x1F);
    }
    EXPECT_EQ(call.console.WindowTop(), 1);
    EXPECT_EQ(call.console.WindowBottom(), 23);
    EXPECT_EQ(call.console.CursorColumn(), 17);
    // Drawing shrinks the window to rows 1 to 23, so a cursor on row 25 is pulled up to the last
    // row left, its column kept.
    EXPECT_EQ(call.console.CursorRow(), 23);
    EXPECT_EQ(call.console.attribute, 0x4E);
    EXPECT_FALSE(call.term.MustLeave);
}

TEST_F(KeyInputTest, ShortPageClearsTheRestOfTheBarAndKeepsAHighCursor) {
    call.door.StatusPages[1] = std::string(160, 'x');
    DrawStatusBar(call);
    call.door.StatusPages[1] = "short";
    call.console.GotoXY(4, 9);
    DrawStatusBar(call);
    EXPECT_EQ(ScreenRow(call, 24), "short");
    EXPECT_EQ(ScreenRow(call, 25), "");
    EXPECT_EQ(call.console.CellAt(80, 25).attr, 0x1F);
    EXPECT_EQ(call.console.CursorColumn(), 4);
    EXPECT_EQ(call.console.CursorRow(), 9);
}

TEST_F(KeyInputTest, RipModeShowsRInTheFirstColumnOfPageOne) {
    call.door.StatusPages[1] = "  banner";
    call.door.RipMode = true;
    DrawStatusBar(call);
    EXPECT_EQ(ScreenRow(call, 24), "R banner");
    // The R is written into the stored page itself, not just onto the screen.
    EXPECT_EQ(call.door.StatusPages[1], "R banner");
}

TEST_F(KeyInputTest, ExitPageRaisesMustLeaveAndDrawsNothing) {
    call.door.StatusPages[1] = "banner";
    call.door.StatusPages[6] = "exit";
    call.door.StatusPage = 6;
    call.console.GotoXY(5, 25);
    DrawStatusBar(call);
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_EQ(ScreenRow(call, 24), "");
    // 0x07 instead of the bar's 0x1F shows that not even blanks were painted.
    EXPECT_EQ(call.console.CellAt(1, 24).attr, 0x07);
    EXPECT_EQ(call.console.WindowBottom(), 25);  // untouched
}

TEST_F(KeyInputTest, CaptureLineTakesTheCellsLeftOfTheCursor) {
    ConnectCaller();
    DoorWriteLn(call, "first line");
    DoorWrite(call, "~KName~P: ~E");
    CaptureLine(call);
    // The column is the cursor's, counted from 1: six characters of prompt put it at 7. The line
    // above is not captured.
    EXPECT_EQ(call.capture.column, 7);
    // The colour set by the trailing ~E is captured although no text has been written in it yet.
    EXPECT_EQ(call.capture.attr, 0x01);
    const std::string expectedChars = "Name: ";
    for (size_t i = 0; i < expectedChars.size(); ++i) {
        // Each cell holds the character in its low byte and the attribute in its high byte, so the
        // 'N' (0x4E) in 0x0A is 0x0A4E.
        const uint8_t attr = i < 4 ? 0x0A : 0x0F;
        EXPECT_EQ(call.capture.cells[i], static_cast<uint16_t>(expectedChars[i] | (attr << 8)))
            << i;
    }
}

TEST_F(KeyInputTest, SpinnerTurnsInPlace) {
    ConnectCaller();
    DoorWrite(call, "Sweeping ");
    for (int i = 0; i < 5; ++i) SpinnerStep(call);
    // Each step writes one character and a backspace, so the next overwrites it and the cursor
    // stays at column 10. The cycle has four characters; the fifth step repeats the first.
    EXPECT_EQ(CallerReceived(), "Sweeping >\b-\b<\b|\b>\b");
    EXPECT_EQ(call.door.SpinnerIndex, 2);
    EXPECT_EQ(call.console.CursorColumn(), 10);
    EXPECT_EQ(ScreenRow(call, 1), "Sweeping >");
}

}  // namespace
