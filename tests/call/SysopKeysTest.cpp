// The sysop's keys at the local keyboard while the caller waits on the
// link: status pages, and the chat with both sides typing, its closing, its
// limits and the replay of the caller's line in its colours.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "call/CommSend.h"
#include "call/KeyInput.h"
#include "call/LineCapture.h"
#include "call/StatusBar.h"
#include "call/SysopKeys.h"
#include "call/TermState.h"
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

void ExpectPromptRow(int row) {
    EXPECT_EQ(ScreenRow(row), "Name: ab");
    for (int c = 1; c <= 8; ++c) {
        const uint8_t attr = c <= 4 ? 0x0A : c <= 6 ? 0x0F : 0x0E;
        EXPECT_EQ(ConsoleCellAt(c, row).attr, attr) << "column " << c;
    }
}

TEST_F(SysopKeysTest, ChatFromBothSides) {
    ConnectCaller();
    DoorWrite(kPrompt);
    ASSERT_EQ(CallerReceived(), kPromptBytes);
    CaptureLine();  // as the key wait does on entry
    // Each pass of the chat takes one byte from the caller, then one key from
    // the sysop; both sides have typed ahead.
    CallerSends("hi\x1bx");
    ConsolePushKeys("\x2EOK~\x1b");  // Alt-C's code, then the sysop's keys

    HandleSysopKey();

    EXPECT_TRUE(DoorState.ChatEnded);
    EXPECT_FALSE(TermState.MustLeave);
    EXPECT_EQ(CallerReceived(), kPromptBytes + kOpening + kYellow +  //
                                    "h" + kYellow + "O" +            // pass 1
                                    kCyan + "i" + kYellow + "K" +    // pass 2
                                    kCyan + "\x1b" + kYellow +  // pass 3: the tilde shows nothing
                                    kCyan + "x" + kYellow +     // pass 4: the sysop's Esc
                                    kClosing + kReplayBytes);
    ExpectPromptRow(1);
    EXPECT_EQ(ScreenRow(2), "Surprise! You're in Chat with the Sysop!");
    EXPECT_EQ(ScreenRow(3), "hOiK\x1bx");
    const uint8_t speakers[] = {0x0E, 0x0E, 0x03, 0x0E, 0x03, 0x03};
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(ConsoleCellAt(c, 3).attr, speakers[c - 1]) << c;
    EXPECT_EQ(ScreenRow(4), "We now return you to your regularly scheduled Door.");
    ExpectPromptRow(5);
    EXPECT_EQ(ConsoleCursorColumn(), 9);
    EXPECT_EQ(CurrentAttribute, 0x0E);
}

TEST_F(SysopKeysTest, WordWrapPastColumn70AndBackspaceFromEitherSide) {
    ConnectCaller();
    CaptureLine();
    std::string caller, sysop;
    for (int i = 0; i < 35; ++i) caller += 'c', sysop += 's';  // up to column 71
    caller += ' ', sysop += 't';                               // the caller's space wraps
    for (int i = 0; i < 34; ++i) caller += 'c', sysop += 's';  // column 70
    caller += 'c', sysop += ' ';                               // the sysop's space wraps
    caller += 'x', sysop += 'y';
    caller += '\b', sysop += '\b';  // the caller erases y, the sysop erases x
    caller += "-z", sysop += '\x1b';
    CallerSends(caller);
    ConsolePushKeys("\x2E" + sysop);

    HandleSysopKey();

    std::string first;
    for (int i = 0; i < 35; ++i) first += "cs";
    std::string second = "t";
    for (int i = 0; i < 34; ++i) second += "cs";
    second += "c";
    EXPECT_EQ(ScreenRow(2), "Surprise! You're in Chat with the Sysop!");
    EXPECT_EQ(ScreenRow(3), first);
    EXPECT_EQ(ScreenRow(4), second);
    EXPECT_EQ(ScreenRow(5), "-");  // x and y both erased
    EXPECT_EQ(ScreenRow(6), "We now return you to your regularly scheduled Door.");
    const std::string received = CallerReceived();
    // Each space became a line end.
    EXPECT_NE(received.find("s" + kCyan + "\r\n" + kYellow + "t"), std::string::npos);
    EXPECT_NE(received.find("s" + kCyan + "c" + kYellow + "\r\n" + kCyan + "x"), std::string::npos);
    EXPECT_NE(
        received.find("y" + kCyan + "\b \b" + kYellow + "\b \b" + kCyan + "-" + kYellow + kClosing),
        std::string::npos);
    EXPECT_TRUE(DoorState.ChatEnded);
    // The pass after the sysop's Esc never came: the caller's z waits.
    EXPECT_EQ(received.find('z'), std::string::npos);
}

TEST_F(SysopKeysTest, TenMinutesWithoutAKeyEndTheCall) {
    ConnectCaller();
    DoorWrite(kPrompt);
    CaptureLine();
    ConsolePushKeys("\x2E");
    const int start = NowSeconds();

    HandleSysopKey();

    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_TRUE(DoorState.ChatEnded);
    EXPECT_EQ(NowSeconds() - start, 601);  // the first second past the limit
    EXPECT_EQ(SleepCount(), 1);            // slept the whole time in one wait
    EXPECT_EQ(CallerReceived(), kPromptBytes + kOpening + kYellow + kReplayBytes);
}

TEST_F(SysopKeysTest, CarrierLostEndsTheChatWithoutClosingLines) {
    ConnectCaller();
    CaptureLine();
    CallerHangsUp();
    CommDataReady();  // the door learns of it from its next read
    ConsolePushKeys("\x2Ehello");
    HandleSysopKey();
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_TRUE(DoorState.ChatEnded);
    EXPECT_EQ(NowSeconds(), SecondsOfDay(10, 57, 30));
    EXPECT_EQ(ScreenRow(1), "");
    EXPECT_EQ(ScreenRow(2), "");
}

TEST_F(SysopKeysTest, EndOfTheNodeEndsALocalChat) {
    RunInChild([&] {
        InstallSignalHandlers();
        TermState.CarrierCheckOff = true;  // local console only
        CaptureLine();
        ConsolePushKeys("\x2E");
        std::raise(SIGHUP);
        HandleSysopKey();
        EXPECT_TRUE(TermState.MustLeave);
        EXPECT_TRUE(DoorState.ChatEnded);
        EXPECT_EQ(SleepCount(), 0);
        EXPECT_EQ(ScreenRow(2), "Surprise! You're in Chat with the Sysop!");
        EXPECT_EQ(ScreenRow(4), "");  // no closing lines
    });
}

TEST_F(SysopKeysTest, ChatInsideTheKeyWait) {
    ConnectCaller();
    DoorState.StatusPages[1] = "page one";
    DoorWrite(kPrompt);
    ConsolePushKeys(std::string("\0\x2Ehi\x1b", 5));
    DoorGetKey("YyNn");
    EXPECT_TRUE(DoorState.ChatEnded);
    EXPECT_EQ(DoorState.LastKey, 0);
    EXPECT_FALSE(TermState.MustLeave);
    const std::string received = CallerReceived();
    EXPECT_EQ(received,
              kPromptBytes + kOpening + kYellow + kYellow + "hi" + kClosing + kReplayBytes);
    EXPECT_EQ(ScreenRow(24), "page one");
}

TEST_F(SysopKeysTest, FunctionKeysChooseNonEmptyPages) {
    ConnectCaller();
    DoorState.StatusPages[1] = "page one";
    DoorState.StatusPages[2] = "page two";
    DoorState.StatusPages[10] = "page ten";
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
        DoorState.LastKey = 'q';
        ConsolePushKeys(std::string("\0", 1) + static_cast<char>(c.code) + "q");
        DoorGetKey("q");
        EXPECT_EQ(DoorState.LastKey, 'q');
        EXPECT_EQ(DoorState.StatusPage, c.page);
        EXPECT_EQ(ScreenRow(24), DoorState.StatusPages[c.page]);
        EXPECT_FALSE(TermState.MustLeave);
    }
}

TEST_F(SysopKeysTest, ExitPageEndsTheCall) {
    ConnectCaller();
    DoorState.StatusPages[1] = "page one";
    DoorState.StatusPages[6] = "exit";
    ConsolePushKeys(std::string("\0\x40", 2));  // F6
    DoorGetKey("q");
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_EQ(DoorState.StatusPage, 6);
    EXPECT_EQ(NowSeconds(), SecondsOfDay(10, 57, 30));
    EXPECT_EQ(ScreenRow(24), "page one");  // the bar was not drawn again
    EXPECT_EQ(CallerReceived(), "");
    // Every later draw raises it again.
    TermState.MustLeave = false;
    DrawStatusBar();
    EXPECT_TRUE(TermState.MustLeave);
}

// The call ends as any other end does: what is written after the exit page
// (the menu's parting line) still reaches a caller who reads.
TEST_F(SysopKeysTest, TextWrittenAfterTheExitPageStillReachesTheCaller) {
    ConnectCaller();
    DoorState.StatusPages[1] = "page one";
    DoorState.StatusPages[6] = "exit";
    DoorWrite("prompt: ");
    ConsolePushKeys(std::string("\0\x40", 2));  // F6
    DoorGetKey("q");
    ASSERT_TRUE(TermState.MustLeave);
    DoorWriteLn("parting");
    CommFlush();
    EXPECT_EQ(CallerReceived(), "prompt: parting\r\n");
    EXPECT_EQ(NowSeconds(), SecondsOfDay(10, 57, 30));  // nothing waited for him
}

// While a writer waits for room in the queue of a caller who reads nothing,
// the function keys act at once (the exit page ends the call); every other
// key, an extended one and Alt-C included, waits in its order for the next
// key wait.
TEST_F(SysopKeysTest, KeysWhileASendWaitsChoosePagesAndKeepTheRest) {
    ConnectCaller();
    DoorState.StatusPages[1] = "page one";
    DoorState.StatusPages[2] = "page two";
    DoorState.StatusPages[6] = "exit";
    const std::string f2("\0\x3C", 2);
    const std::string f3("\0\x3D", 2);  // page 3 is empty
    const std::string arrow("\0\x48", 2);
    const std::string altC("\0\x2E", 2);
    ConsolePushKeys(f2 + "x" + f3 + arrow + altC);

    StatusKeysWhileWaitingForRoom();
    EXPECT_EQ(DoorState.StatusPage, 2);
    EXPECT_EQ(ScreenRow(24), "page two");
    EXPECT_FALSE(TermState.MustLeave);
    std::string left;
    while (ConsoleKeyPressed()) left += static_cast<char>(ConsoleReadKey());
    EXPECT_EQ(left, "x" + arrow + altC);

    ConsolePushKeys(std::string("\0\x40", 2));  // F6
    StatusKeysWhileWaitingForRoom();
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_EQ(CallerReceived(), "");
}

TEST_F(SysopKeysTest, ReplayGivesBackEveryAttribute) {
    ConnectCaller();
    // Cells in 30 different attributes, blinking ones among them.
    CaptureColumn = 31;
    CaptureAttr = 0x9C;
    for (int k = 0; k < 30; ++k) {
        const uint8_t attr = static_cast<uint8_t>(k * 37 + 5);
        CaptureCells[static_cast<size_t>(k)] = static_cast<uint16_t>(('A' + k % 26) | (attr << 8));
    }
    const std::string text = CapturedLineText();
    ASSERT_LE(text.size(), 255u);
    ConsoleGotoXY(1, 3);
    CurrentAttribute = 0x07;
    DoorWrite(text);
    for (int k = 0; k < 30; ++k) {
        const ScreenCell cell = ConsoleCellAt(k + 1, 3);
        EXPECT_EQ(cell.ch, CaptureCells[static_cast<size_t>(k)] & 0xFF) << k;
        EXPECT_EQ(cell.attr, CaptureCells[static_cast<size_t>(k)] >> 8) << k;
    }
    EXPECT_EQ(CurrentAttribute, 0x9C);
    EXPECT_EQ(ConsoleCursorColumn(), 31);
}

TEST_F(SysopKeysTest, ReplayOfALongColourfulLineIsCutAt255) {
    CaptureColumn = 80;
    CaptureAttr = 0x07;
    for (int k = 0; k < 79; ++k) {
        CaptureCells[static_cast<size_t>(k)] = static_cast<uint16_t>(('a' + k % 26) | (k << 8));
    }
    const std::string text = CapturedLineText();
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(text.substr(0, 20), "~A~aa~E~ab~C~ac~G~ad");
    EXPECT_EQ(text.substr(16 * 5, 5), "~A~eq");  // attribute 10h: black on blue
}

TEST_F(SysopKeysTest, ReplayRunsOfOneAttributeAndATildeOnTheLine) {
    CaptureColumn = 5;
    CaptureAttr = 0x8F;
    const uint16_t cells[] = {'a' | 0x1700, '~' | 0x1700, 'B' | 0x1700, 'c' | 0xF000};
    for (int k = 0; k < 4; ++k) CaptureCells[static_cast<size_t>(k)] = cells[k];
    EXPECT_EQ(CapturedLineText(), "~H~ea~B~A~h~6c~P~a~6");
}

}  // namespace
