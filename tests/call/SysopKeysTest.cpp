// The sysop's keys at the local keyboard while the caller waits on the
// link: status pages, and the chat with both sides typing, its closing, its
// limits and the replay of the caller's line in its colours.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "call/Call.h"
#include "call/CommSend.h"
#include "call/KeyInput.h"
#include "call/LineCapture.h"
#include "call/StatusBar.h"
#include "call/SysopKeys.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "tests/call/DoorTestSupport.h"
#include "tests/support/InChild.h"

namespace {

using SysopKeysTest = DoorBench;

const std::string kReset = "\033[0m";
const std::string kYellow = kReset + "\033[1;33m";  // "~L", the sysop's colour
const std::string kCyan = kReset + "\033[36m";      // "~G", the caller's colour
const std::string kOpening = "\r\nSurprise! You're in Chat with the Sysop!\r\n";
const std::string kClosing = "\r\nWe now return you to your regularly scheduled Door.\r\n";

// The prompt the caller was typing at when the sysop pressed Alt-C.
const char* kPrompt = "~KName~P: ~Lab";
const std::string kPromptBytes =
    kReset + "\033[1;32mName" + kReset + "\033[1;37m: " + kYellow + "ab";
// Its replay: each run of cells with its colours, then the colour that was
// current at the prompt.
const std::string kReplayBytes = kReset + "\033[1;32m\033[40mName" + kReset +
                                 "\033[1;37m\033[40m: " + kYellow + "\033[40mab" + kYellow +
                                 "\033[40m";

void ExpectPromptRow(Call& call, int row) {
    EXPECT_EQ(ScreenRow(call, row), "Name: ab");
    for (int c = 1; c <= 8; ++c) {
        const uint8_t attr = c <= 4 ? 0x0A : c <= 6 ? 0x0F : 0x0E;
        EXPECT_EQ(call.console.CellAt(c, row).attr, attr) << "column " << c;
    }
}

TEST_F(SysopKeysTest, ChatFromBothSides) {
    ConnectCaller();
    DoorWrite(call, kPrompt);
    ASSERT_EQ(CallerReceived(), kPromptBytes);
    CaptureLine(call);  // as the key wait does on entry
    // Each pass of the chat takes one byte from the caller, then one key from
    // the sysop; both sides have typed ahead.
    CallerSends("hi\x1bx");
    call.console.PushKeys("\x2EOK~\x1b");  // Alt-C's code, then the sysop's keys

    HandleSysopKey(call);

    EXPECT_TRUE(call.door.ChatEnded);
    EXPECT_FALSE(call.term.MustLeave);
    EXPECT_EQ(CallerReceived(), kPromptBytes + kOpening + kYellow +  //
                                    "h" + kYellow + "O" +            // pass 1
                                    kCyan + "i" + kYellow + "K" +    // pass 2
                                    kCyan + "\x1b" + kYellow +  // pass 3: the tilde shows nothing
                                    kCyan + "x" + kYellow +     // pass 4: the sysop's Esc
                                    kClosing + kReplayBytes);
    ExpectPromptRow(call, 1);
    EXPECT_EQ(ScreenRow(call, 2), "Surprise! You're in Chat with the Sysop!");
    EXPECT_EQ(ScreenRow(call, 3), "hOiK\x1bx");
    const uint8_t speakers[] = {0x0E, 0x0E, 0x03, 0x0E, 0x03, 0x03};
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(call.console.CellAt(c, 3).attr, speakers[c - 1]) << c;
    EXPECT_EQ(ScreenRow(call, 4), "We now return you to your regularly scheduled Door.");
    ExpectPromptRow(call, 5);
    EXPECT_EQ(call.console.CursorColumn(), 9);
    EXPECT_EQ(call.console.attribute, 0x0E);
}

TEST_F(SysopKeysTest, WordWrapPastColumn70AndBackspaceFromEitherSide) {
    ConnectCaller();
    CaptureLine(call);
    std::string caller, sysop;
    for (int i = 0; i < 35; ++i) caller += 'c', sysop += 's';  // up to column 71
    caller += ' ', sysop += 't';                               // the caller's space wraps
    for (int i = 0; i < 34; ++i) caller += 'c', sysop += 's';  // column 70
    caller += 'c', sysop += ' ';                               // the sysop's space wraps
    caller += 'x', sysop += 'y';
    caller += '\b', sysop += '\b';  // the caller erases y, the sysop erases x
    caller += "-z", sysop += '\x1b';
    CallerSends(caller);
    call.console.PushKeys("\x2E" + sysop);

    HandleSysopKey(call);

    std::string first;
    for (int i = 0; i < 35; ++i) first += "cs";
    std::string second = "t";
    for (int i = 0; i < 34; ++i) second += "cs";
    second += "c";
    EXPECT_EQ(ScreenRow(call, 2), "Surprise! You're in Chat with the Sysop!");
    EXPECT_EQ(ScreenRow(call, 3), first);
    EXPECT_EQ(ScreenRow(call, 4), second);
    EXPECT_EQ(ScreenRow(call, 5), "-");  // x and y both erased
    EXPECT_EQ(ScreenRow(call, 6), "We now return you to your regularly scheduled Door.");
    const std::string received = CallerReceived();
    // Each space became a line end.
    EXPECT_NE(received.find("s" + kCyan + "\r\n" + kYellow + "t"), std::string::npos);
    EXPECT_NE(received.find("s" + kCyan + "c" + kYellow + "\r\n" + kCyan + "x"), std::string::npos);
    EXPECT_NE(
        received.find("y" + kCyan + "\b \b" + kYellow + "\b \b" + kCyan + "-" + kYellow + kClosing),
        std::string::npos);
    EXPECT_TRUE(call.door.ChatEnded);
    // The pass after the sysop's Esc never came: the caller's z waits.
    EXPECT_EQ(received.find('z'), std::string::npos);
}

// The chat on a headless console that has scrolled many times (its rows
// turned, never put in order): the wrap goes by the cursor's column, and the
// caller's line comes back from the cursor's row as on a fresh screen.
TEST_F(SysopKeysTest, ChatOnAScrolledScreenWrapsAndReplaysTheLine) {
    ConnectCaller();
    for (int n = 1; n <= 60; ++n) DoorWriteLn(call, "~Gline ~P" + std::to_string(n));
    DoorWrite(call, kPrompt);
    const std::string before = CallerReceived();
    ASSERT_EQ(call.console.CursorRow(), kScreenRows);
    CaptureLine(call);
    std::string caller, sysop;
    for (int i = 0; i < 35; ++i) caller += 'c', sysop += 's';  // up to column 71
    caller += ' ', sysop += '\x1b';                            // the caller's space wraps
    CallerSends(caller);
    call.console.PushKeys("\x2E" + sysop);

    HandleSysopKey(call);

    const std::string received = CallerReceived();
    ASSERT_EQ(received.substr(0, before.size()), before);
    EXPECT_NE(received.find("s" + kCyan + "\r\n" + kYellow + kClosing), std::string::npos);
    EXPECT_EQ(received.substr(received.size() - kReplayBytes.size()), kReplayBytes);
    std::string chatted;
    for (int i = 0; i < 35; ++i) chatted += "cs";
    EXPECT_EQ(ScreenRow(call, 19), "line 60");
    EXPECT_EQ(ScreenRow(call, 20), "Name: ab");
    EXPECT_EQ(ScreenRow(call, 21), "Surprise! You're in Chat with the Sysop!");
    EXPECT_EQ(ScreenRow(call, 22), chatted);
    EXPECT_EQ(ScreenRow(call, 23), "");  // the caller's space ended the line
    EXPECT_EQ(ScreenRow(call, 24), "We now return you to your regularly scheduled Door.");
    ExpectPromptRow(call, 25);
    EXPECT_EQ(call.console.CursorColumn(), 9);
}

TEST_F(SysopKeysTest, TenMinutesWithoutAKeyEndTheCall) {
    ConnectCaller();
    DoorWrite(call, kPrompt);
    CaptureLine(call);
    call.console.PushKeys("\x2E");
    const int start = NowSeconds();

    HandleSysopKey(call);

    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_TRUE(call.door.ChatEnded);
    EXPECT_EQ(NowSeconds() - start, 601);  // the first second past the limit
    EXPECT_EQ(SleepCount(), 1);            // slept the whole time in one wait
    EXPECT_EQ(CallerReceived(), kPromptBytes + kOpening + kYellow + kReplayBytes);
}

TEST_F(SysopKeysTest, CarrierLostEndsTheChatWithoutClosingLines) {
    ConnectCaller();
    CaptureLine(call);
    CallerHangsUp();
    CommDataReady(call.comm);  // the door learns of it from its next read
    call.console.PushKeys("\x2Ehello");
    HandleSysopKey(call);
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_TRUE(call.door.ChatEnded);
    EXPECT_EQ(NowSeconds(), SecondsOfDay(10, 57, 30));
    EXPECT_EQ(ScreenRow(call, 1), "");
    EXPECT_EQ(ScreenRow(call, 2), "");
}

TEST_F(SysopKeysTest, EndOfTheNodeEndsALocalChat) {
    RunInChild([&] {
        InstallSignalHandlers();
        call.term.CarrierCheckOff = true;  // local console only
        CaptureLine(call);
        call.console.PushKeys("\x2E");
        std::raise(SIGHUP);
        HandleSysopKey(call);
        EXPECT_TRUE(call.term.MustLeave);
        EXPECT_TRUE(call.door.ChatEnded);
        EXPECT_EQ(SleepCount(), 0);
        EXPECT_EQ(ScreenRow(call, 2), "Surprise! You're in Chat with the Sysop!");
        EXPECT_EQ(ScreenRow(call, 4), "");  // no closing lines
    });
}

TEST_F(SysopKeysTest, ChatInsideTheKeyWait) {
    ConnectCaller();
    call.door.StatusPages[1] = "page one";
    DoorWrite(call, kPrompt);
    call.console.PushKeys(std::string("\0\x2Ehi\x1b", 5));
    DoorGetKey(call, "YyNn");
    EXPECT_TRUE(call.door.ChatEnded);
    EXPECT_EQ(call.door.LastKey, 0);
    EXPECT_FALSE(call.term.MustLeave);
    const std::string received = CallerReceived();
    EXPECT_EQ(received,
              kPromptBytes + kOpening + kYellow + kYellow + "hi" + kClosing + kReplayBytes);
    EXPECT_EQ(ScreenRow(call, 24), "page one");
}

TEST_F(SysopKeysTest, FunctionKeysChooseNonEmptyPages) {
    ConnectCaller();
    call.door.StatusPages[1] = "page one";
    call.door.StatusPages[2] = "page two";
    call.door.StatusPages[10] = "page ten";
    struct PageCase {
        uint8_t code;
        uint8_t page;
    };
    const PageCase cases[] = {
        {0x3D, 1},   // F3: page 3 is empty, page 1 stays
        {0x3C, 2},   // F2
        {0x48, 2},   // an arrow key: nothing
        {0x44, 10},  // F10
        {0x3B, 1},   // F1
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(int{c.code});
        call.door.LastKey = 'q';
        call.console.PushKeys(std::string("\0", 1) + static_cast<char>(c.code) + "q");
        DoorGetKey(call, "q");
        EXPECT_EQ(call.door.LastKey, 'q');
        EXPECT_EQ(call.door.StatusPage, c.page);
        EXPECT_EQ(ScreenRow(call, 24), call.door.StatusPages[c.page]);
        EXPECT_FALSE(call.term.MustLeave);
    }
}

TEST_F(SysopKeysTest, ExitPageEndsTheCall) {
    ConnectCaller();
    call.door.StatusPages[1] = "page one";
    call.door.StatusPages[6] = "exit";
    call.console.PushKeys(std::string("\0\x40", 2));  // F6
    DoorGetKey(call, "q");
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_EQ(call.door.StatusPage, 6);
    EXPECT_EQ(NowSeconds(), SecondsOfDay(10, 57, 30));
    EXPECT_EQ(ScreenRow(call, 24), "page one");  // the bar was not drawn again
    EXPECT_EQ(CallerReceived(), "");
    // Every later draw raises it again.
    call.term.MustLeave = false;
    DrawStatusBar(call);
    EXPECT_TRUE(call.term.MustLeave);
}

// The call ends as any other end does: what is written after the exit page
// (the menu's parting line) still reaches a caller who reads.
TEST_F(SysopKeysTest, TextWrittenAfterTheExitPageStillReachesTheCaller) {
    ConnectCaller();
    call.door.StatusPages[1] = "page one";
    call.door.StatusPages[6] = "exit";
    DoorWrite(call, "prompt: ");
    call.console.PushKeys(std::string("\0\x40", 2));  // F6
    DoorGetKey(call, "q");
    ASSERT_TRUE(call.term.MustLeave);
    DoorWriteLn(call, "parting");
    CommFlush(call);
    EXPECT_EQ(CallerReceived(), "prompt: parting\r\n");
    EXPECT_EQ(NowSeconds(), SecondsOfDay(10, 57, 30));  // nothing waited for him
}

// While a writer waits for room in the queue of a caller who reads nothing,
// the function keys act at once (the exit page ends the call); every other
// key, an extended one and Alt-C included, waits in its order for the next
// key wait.
TEST_F(SysopKeysTest, KeysWhileASendWaitsChoosePagesAndKeepTheRest) {
    ConnectCaller();
    call.door.StatusPages[1] = "page one";
    call.door.StatusPages[2] = "page two";
    call.door.StatusPages[6] = "exit";
    const std::string f2("\0\x3C", 2);
    const std::string f3("\0\x3D", 2);  // page 3 is empty
    const std::string arrow("\0\x48", 2);
    const std::string altC("\0\x2E", 2);
    call.console.PushKeys(f2 + "x" + f3 + arrow + altC);

    StatusKeysWhileWaitingForRoom(call);
    EXPECT_EQ(call.door.StatusPage, 2);
    EXPECT_EQ(ScreenRow(call, 24), "page two");
    EXPECT_FALSE(call.term.MustLeave);
    std::string left;
    while (call.console.KeyPressed()) left += static_cast<char>(call.console.ReadKey());
    EXPECT_EQ(left, "x" + arrow + altC);

    call.console.PushKeys(std::string("\0\x40", 2));  // F6
    StatusKeysWhileWaitingForRoom(call);
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_EQ(CallerReceived(), "");
}

TEST_F(SysopKeysTest, ReplayGivesBackEveryAttribute) {
    ConnectCaller();
    // Cells in 30 different attributes, blinking ones among them.
    call.capture.column = 31;
    call.capture.attr = 0x9C;
    for (int k = 0; k < 30; ++k) {
        const uint8_t attr = static_cast<uint8_t>(k * 37 + 5);
        call.capture.cells[static_cast<size_t>(k)] =
            static_cast<uint16_t>(('A' + k % 26) | (attr << 8));
    }
    const std::string text = CapturedLineText(call);
    ASSERT_LE(text.size(), 255u);
    call.console.GotoXY(1, 3);
    call.console.attribute = 0x07;
    DoorWrite(call, text);
    for (int k = 0; k < 30; ++k) {
        const ScreenCell cell = call.console.CellAt(k + 1, 3);
        EXPECT_EQ(cell.ch, call.capture.cells[static_cast<size_t>(k)] & 0xFF) << k;
        EXPECT_EQ(cell.attr, call.capture.cells[static_cast<size_t>(k)] >> 8) << k;
    }
    EXPECT_EQ(call.console.attribute, 0x9C);
    EXPECT_EQ(call.console.CursorColumn(), 31);
}

TEST_F(SysopKeysTest, ReplayOfALongColourfulLineIsCutAt255) {
    call.capture.column = 80;
    call.capture.attr = 0x07;
    for (int k = 0; k < 79; ++k) {
        call.capture.cells[static_cast<size_t>(k)] =
            static_cast<uint16_t>(('a' + k % 26) | (k << 8));
    }
    const std::string text = CapturedLineText(call);
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(text.substr(0, 20), "~A~aa~E~ab~C~ac~G~ad");
    EXPECT_EQ(text.substr(16 * 5, 5), "~A~eq");  // attribute 10h: black on blue
}

TEST_F(SysopKeysTest, ReplayRunsOfOneAttributeAndATildeOnTheLine) {
    call.capture.column = 5;
    call.capture.attr = 0x8F;
    const uint16_t cells[] = {'a' | 0x1700, '~' | 0x1700, 'B' | 0x1700, 'c' | 0xF000};
    for (int k = 0; k < 4; ++k) call.capture.cells[static_cast<size_t>(k)] = cells[k];
    EXPECT_EQ(CapturedLineText(call), "~H~ea~B~A~h~6c~P~a~6");
}

}  // namespace
