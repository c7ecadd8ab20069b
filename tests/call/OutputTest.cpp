// The output path: for each display text, the exact bytes the caller gets,
// the cells and attribute left on the local console, and the cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call/Call.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "os/ProcessClock.h"
#include "tests/call/OutputCaller.h"
#include "tests/support/TestClock.h"

namespace {

// Expected ahead of each foreground sequence but not ahead of a background one, so the caller's
// background is lost whenever the foreground changes.
const std::string kReset = "\033[0m";

// Columns and rows count from 1. In attr the low four bits are the foreground, the next three the
// background and the top bit is blink: 0xCE is blink (0x80), background 4 and foreground 14.
struct LocalCell {
    int column;
    int row;
    char ch;
    uint8_t attr;
};

// The tables fill this by position, so a field added or moved in the middle shifts the values of
// the cases below. The bell count stands last with a default so that cases without a bell can
// leave it out.
struct WriteCase {
    std::string what;
    std::string text;
    std::string remote;             // exact bytes to the caller
    std::vector<std::string> rows;  // screen rows from the top, trailing blanks cut
    std::vector<LocalCell> cells;   // chosen cells with their attributes
    uint8_t attribute;              // the console's attribute afterwards
    int column;                     // cursor afterwards
    int row;
    int bells = 0;
};

// For an empty or all-blank row the search returns npos, and npos + 1 wraps to 0, so the whole
// string is erased, as wanted.
std::string Trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

class OutputTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    // Must stay below the clock it is given: members are built in the order they are declared.
    ProcessClockScope processClock{clock};
    Call call{clock};  // the call's state, fresh for each test
    // A failed assertion inside Open is fatal, so gtest skips the test body instead of running it
    // without a link.
    void SetUp() override { caller_.Open(); }
    // Nothing to do here: the destructor of caller_ closes the link and both sockets.
    void TearDown() override {}

    // Writes the case's text on a fresh screen and compares both sides.
    void Check(const WriteCase& c) {
        SCOPED_TRACE(c.what + ": \"" + Escaped(c.text) + "\"");
        // A new console resets cells, cursor, attribute and bell count, so cases can share one
        // test. The rest of the call, such as the saved cursor and the term flags, carries over
        // from case to case.
        call.console = Console{};
        DoorWrite(call, c.text);
        // Reading drains the socket, so the next case sees only its own bytes.
        EXPECT_EQ(Escaped(caller_.Received()), Escaped(c.remote));
        CheckLocal(c);
    }
    void CheckLocal(const WriteCase& c) {
        // The listed rows, and a blank one below them.
        for (size_t r = 0; r <= c.rows.size() && r < kScreenRows; ++r) {
            const std::string want = r < c.rows.size() ? c.rows[r] : "";
            EXPECT_EQ(Escaped(Trimmed(call.console.RowText(static_cast<int>(r) + 1))),
                      Escaped(want))
                << "row " << r + 1;
        }
        for (const LocalCell& cell : c.cells) {
            const ScreenCell got = call.console.CellAt(cell.column, cell.row);
            // Both sides are compared unsigned, because a plain char such as '\335' may be
            // negative.
            EXPECT_EQ(got.ch, static_cast<uint8_t>(cell.ch))
                << "cell " << cell.column << "," << cell.row;
            // Widened to int so that a failure prints a number, not a character.
            EXPECT_EQ(int{got.attr}, int{cell.attr}) << "cell " << cell.column << "," << cell.row;
        }
        EXPECT_EQ(int{call.console.attribute}, int{c.attribute});
        EXPECT_EQ(call.console.CursorColumn(), c.column);
        EXPECT_EQ(call.console.CursorRow(), c.row);
        EXPECT_EQ(call.console.BellCount(), c.bells);
        EXPECT_FALSE(call.term.LocalEchoOff);
        EXPECT_FALSE(call.term.MustLeave);
    }
    // Declared after the call so that it is destroyed first: its destructor still closes
    // call.comm.
    CallerSocket caller_{call};
};

// One colour under two numberings: the local attribute number and the caller's ANSI sequence. They
// differ in bit order, so code B is 4 locally but 31 on the link.
struct ColourRow {
    char code;
    uint8_t colour;
    const char* sequence;
};

const ColourRow kForegrounds[] = {
    {'A', 0, "\033[30m"},    {'B', 4, "\033[31m"},    {'C', 2, "\033[32m"},
    {'D', 6, "\033[33m"},    {'E', 1, "\033[34m"},    {'F', 5, "\033[35m"},
    {'G', 3, "\033[36m"},    {'H', 7, "\033[37m"},    {'I', 8, "\033[1;30m"},
    {'J', 12, "\033[1;31m"}, {'K', 10, "\033[1;32m"}, {'L', 14, "\033[1;33m"},
    {'M', 9, "\033[1;34m"},  {'N', 13, "\033[1;35m"}, {'O', 11, "\033[1;36m"},
    {'P', 15, "\033[1;37m"},
};

// There are no bright backgrounds, since the attribute's top bit means blink.
const ColourRow kBackgrounds[] = {
    {'a', 0, "\033[40m"}, {'b', 4, "\033[41m"}, {'c', 2, "\033[42m"}, {'d', 6, "\033[43m"},
    {'e', 1, "\033[44m"}, {'f', 5, "\033[45m"}, {'g', 3, "\033[46m"}, {'h', 7, "\033[47m"},
};

// A foreground code keeps the local background but resets the remote one.
TEST_F(OutputTest, EveryForegroundCode) {
    for (const ColourRow& f : kForegrounds) {
        // 0x30 is the background set by ~g, 3 * 16. With ~K the cell becomes 0x30 | 10 = 0x3A.
        const uint8_t attr = static_cast<uint8_t>(0x30 | f.colour);
        Check({std::string("~") + f.code,
               std::string("~g~") + f.code + "x",
               "\033[46m" + kReset + f.sequence + "x",
               {"x"},
               {{1, 1, 'x', attr}},
               attr,
               2,
               1});
    }
}

// A background code keeps the foreground and sends no reset.
TEST_F(OutputTest, EveryBackgroundCode) {
    for (const ColourRow& b : kBackgrounds) {
        // 14 is the foreground set by ~L. With ~b the cell becomes 4 * 16 + 14 = 0x4E.
        const uint8_t attr = static_cast<uint8_t>(b.colour * 16 + 14);
        Check({std::string("~") + b.code,
               std::string("~L~") + b.code + "x",
               kReset + "\033[1;33m" + b.sequence + "x",
               {"x"},
               {{1, 1, 'x', attr}},
               attr,
               2,
               1});
    }
}

// Tilde and grave both introduce a code. After either one a tilde is printed as itself, and an
// introducer with nothing behind it vanishes on both sides.
TEST_F(OutputTest, IntroducersAndUnknownCodes) {
    // Blink adds 0x80 to the local attribute, so 7 becomes 0x87. An unknown code takes that bit
    // away locally and keeps the colours, but sends the caller nothing, which is why no sequence
    // stands between X and Y in that case.
    const WriteCase cases[] = {
        {"plain text", "Hi there", "Hi there", {"Hi there"}, {{1, 1, 'H', 7}}, 7, 9, 1},
        {"two tildes", "a~~b", "a~b", {"a~b"}, {{2, 1, '~', 7}}, 7, 4, 1},
        {"grave and tilde", "a`~b", "a~b", {"a~b"}, {{2, 1, '~', 7}}, 7, 4, 1},
        {"grave introduces a code",
         "`Kx",
         kReset + "\033[1;32mx",
         {"x"},
         {{1, 1, 'x', 10}},
         10,
         2,
         1},
        {"lone tilde at the end", "ab~", "ab", {"ab"}, {}, 7, 3, 1},
        {"lone grave at the end", "ab`", "ab", {"ab"}, {}, 7, 3, 1},
        {"unknown code clears blink",
         "~6X~ZY",
         "\033[5mXY",
         {"XY"},
         {{1, 1, 'X', 0x87}, {2, 1, 'Y', 0x07}},
         7,
         3,
         1},
        {"unknown code keeps colours",
         "~L~b~ZY",
         kReset + "\033[1;33m\033[41mY",
         {"Y"},
         {{1, 1, 'Y', 0x4E}},
         0x4E,
         2,
         1},
        {"another code after blink",
         "~6X~KY",
         "\033[5mX" + kReset + "\033[1;32mY",
         {"XY"},
         {{1, 1, 'X', 0x87}, {2, 1, 'Y', 0x0A}},
         0x0A,
         3,
         1},
        {"blink then reset",
         "~L~b~6X~7Y",
         kReset + "\033[1;33m\033[41m\033[5mX" + kReset + "Y",
         {"XY"},
         {{1, 1, 'X', 0xCE}, {2, 1, 'Y', 0x07}},
         7,
         3,
         1},
        {"blink code on its own", "~6", "\033[5m", {}, {}, 0x87, 1, 1},
        {"background then foreground",
         "~h~Ax",
         "\033[47m" + kReset + "\033[30mx",
         {"x"},
         {{1, 1, 'x', 0x70}},
         0x70,
         2,
         1},
    };
    for (const WriteCase& c : cases) {
        Check(c);
    }
}

// CR alone makes the line end and goes out as CR LF, while LF is dropped. CR LF in the text
// therefore gives one new line, not two. A backspace moves the local cursor without erasing and
// stops at column 1, though the caller is still sent it.
TEST_F(OutputTest, LineEndsBellAndBackspace) {
    const WriteCase cases[] = {
        {"CR alone", "ab\rcd", "ab\r\ncd", {"ab", "cd"}, {}, 7, 3, 2},
        {"CR LF", "ab\r\ncd", "ab\r\ncd", {"ab", "cd"}, {}, 7, 3, 2},
        {"LF alone", "ab\ncd", "abcd", {"abcd"}, {}, 7, 5, 1},
        {"ending in CR LF", "ab\r\n", "ab\r\n", {"ab"}, {}, 7, 1, 2},
        {"bell", "a\ab", "a\ab", {"ab"}, {}, 7, 3, 1, 1},
        {"backspace", "ab\bc", "ab\bc", {"ac"}, {}, 7, 3, 1},
        {"backspace at the left edge", "\bx", "\bx", {"x"}, {}, 7, 2, 1},
    };
    for (const WriteCase& c : cases) {
        Check(c);
    }
}

// Clearing fills with the current attribute: after ~e that is 1 * 16 + 7 = 0x17, from the cursor's
// own column onwards. Clearing the window also homes the cursor, so g lands in the first cell. The
// restore without a save has to run before the case that saves, because the saved position
// outlives the fresh console.
TEST_F(OutputTest, ScreenAndCursorCodes) {
    const WriteCase cases[] = {
        {"clear to end of line",
         "abcdef\b\b\b~e~1",
         "abcdef\b\b\b\033[44m\033[K",
         {"abc"},
         {{3, 1, 'c', 0x07}, {4, 1, ' ', 0x17}, {80, 1, ' ', 0x17}, {1, 2, ' ', 0x07}},
         0x17,
         4,
         1},
        {"clear window",
         "abc\rdef~e~2g",
         "abc\r\ndef\033[44m\033[2Jg",
         {"g"},
         {{1, 1, 'g', 0x17}, {80, 25, ' ', 0x17}},
         0x17,
         2,
         1},
        {"cursor position query", "a~5b", "a\033[6nb", {"ab"}, {}, 7, 3, 1},
        {"restore before any save", "ab~4c", "ab\033[uc", {"abc"}, {}, 7, 4, 1},
        {"save and restore cursor",
         "ab~3cd\ref~4X",
         "ab\033[scd\r\nef\033[uX",
         {"abXd", "ef"},
         {},
         7,
         4,
         1},
    };
    for (const WriteCase& c : cases) {
        Check(c);
    }
    // The save came after "ab", at column 3, and a restore does not use it up.
    EXPECT_EQ(call.savedCursor.column, 3);
    EXPECT_EQ(call.savedCursor.row, 1);
}

TEST_F(OutputTest, BracketAndPromptCodes) {
    // The foreground change after the left bar resets the caller's colours, so the background has
    // to be sent a second time before the hot key.
    const std::string bracketOpen =
        kReset + "\033[1;37m" + "\033[47m" + "\335" + kReset + kReset + "\033[30m" + "\033[47m";
    // The closing code ends on a black background, so the ~K that follows gives 0x0A and not 0x7A.
    const std::string bracketClose = kReset + "\033[1;30m" + "\033[47m" + "\336" + "\033[40m";
    const WriteCase bracket{
        "hot key between brackets",
        "~(M~)~Kove",
        bracketOpen + "M" + bracketClose + kReset + "\033[1;32m" + "ove",
        {"\335M\336ove"},
        {{1, 1, '\335', 0x7F}, {2, 1, 'M', 0x70}, {3, 1, '\336', 0x78}, {4, 1, 'o', 0x0A}},
        0x0A,
        7,
        1};
    Check(bracket);

    // The marker fills five columns: three line characters, a block and a space. It leaves
    // foreground 14 for the text behind it, so "Hi" starts in column 6 and the cursor ends in
    // column 8.
    const WriteCase prompt{"prompt marker",
                           "~\376Hi",
                           kReset + "\033[34m\304" + kReset + "\033[1;34m\304" + kReset +
                               "\033[1;36m\304" + kReset + "\033[1;37m\376 " + kReset +
                               "\033[1;33mHi",
                           {"\304\304\304\376 Hi"},
                           {{1, 1, '\304', 1},
                            {2, 1, '\304', 9},
                            {3, 1, '\304', 11},
                            {4, 1, '\376', 15},
                            {5, 1, ' ', 15},
                            {6, 1, 'H', 14}},
                           14,
                           8,
                           1};
    Check(prompt);
}

TEST_F(OutputTest, RemoteOffSendsNothingButWritesLocally) {
    call.term.RemoteOff = true;
    // The local side still obeys each code: ~2 wipes both lines and homes the cursor, leaving only
    // the d, and the position query ~5 shows nothing.
    Check({"remote off", "~Kab\r~Lc~2d~5", "", {"d"}, {{1, 1, 'd', 14}}, 14, 2, 1});
    DoorSendByte(call, 'x');
    EXPECT_EQ(caller_.Received(), "");
}

// Text and line ends still reach the caller, and the local console keeps its colours and blink:
// 0x8A is 0x80 + 10.
TEST_F(OutputTest, RemoteTextOffDropsOnlyTheSequences) {
    call.term.RemoteTextOff = true;
    Check({"remote text off",
           "~Kab~6c~7\rd",
           "abc\r\nd",
           {"abc", "d"},
           {{1, 1, 'a', 0x0A}, {3, 1, 'c', 0x8A}, {1, 2, 'd', 0x07}},
           7,
           2,
           2});
    RemoteWrite(call, "\033[2J");
    EXPECT_EQ(caller_.Received(), "");
}

// CR is widened to CR LF here too, but the local row and cursor must not move.
TEST_F(OutputTest, RemoteWriteSendsOnlyToTheCaller) {
    RemoteWrite(call, "\033[2Jab\r");
    EXPECT_EQ(Escaped(caller_.Received()), Escaped("\033[2Jab\r\n"));
    EXPECT_EQ(Trimmed(call.console.RowText(1)), "");
    EXPECT_EQ(call.console.CursorColumn(), 1);
    EXPECT_EQ(call.console.CursorRow(), 1);
    EXPECT_FALSE(call.term.LocalEchoOff);

    // The flag is put back as it was, not cleared.
    call.term.LocalEchoOff = true;
    RemoteWrite(call, "x");
    EXPECT_TRUE(call.term.LocalEchoOff);
    EXPECT_EQ(caller_.Received(), "x");
}

TEST_F(OutputTest, DoorSendByteSendsRawBytes) {
    // 126 is the tilde: sent this way it is an ordinary byte and introduces no code.
    for (int b : {0, 7, 126, 255}) {
        DoorSendByte(call, static_cast<uint8_t>(b));
    }
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once.
    EXPECT_EQ(caller_.Received(), std::string("\0\a~\377", 4));
    EXPECT_EQ(Trimmed(call.console.RowText(1)), "");
}

TEST_F(OutputTest, DoorWriteLnCutsTheJoinedTextTo255) {
    struct LnCase {
        size_t length;
        std::string ending;  // after the text, to the caller
        int column;
        int row;
    };
    // The limit covers text and line end together: 253 + 2 = 255 just fits. On 80 columns, 253
    // characters fill three rows and 13 cells of the fourth, so the line end leads to row 5. 255
    // characters leave 15 cells on row 4 and the cursor in column 16.
    const LnCase cases[] = {
        {0, "\r\n", 1, 2},
        {10, "\r\n", 1, 2},
        {253, "\r\n", 1, 5},
        // Cut to 254 characters and the CR: the CR still gives one new line.
        {254, "\r\n", 1, 5},
        // No room left for the line end.
        {255, "", 16, 4},
        {300, "", 16, 4},
    };
    for (const LnCase& c : cases) {
        SCOPED_TRACE(c.length);
        call.console = Console{};
        const std::string text(c.length, 'x');
        DoorWriteLn(call, text);
        const std::string sent = caller_.Received();
        EXPECT_EQ(sent, text.substr(0, 255) + c.ending);
        EXPECT_EQ(call.console.CursorColumn(), c.column);
        EXPECT_EQ(call.console.CursorRow(), c.row);
    }
}

TEST_F(OutputTest, DoorWriteTakesAtMost255Characters) {
    // 258 characters are offered, so the last three, "fgh", are cut.
    DoorWrite(call, std::string(250, 'x') + "abcdefgh");
    EXPECT_EQ(caller_.Received(), std::string(250, 'x') + "abcde");
}

// Output goes by the carrier, not by this flag: with the link still up, text and colours reach
// both sides.
TEST_F(OutputTest, MustLeaveRaisedElsewhereDoesNotStopOutput) {
    call.term.MustLeave = true;
    DoorWrite(call, "~Kok");
    EXPECT_EQ(Escaped(caller_.Received()), Escaped(kReset + "\033[1;32mok"));
    EXPECT_EQ(Trimmed(call.console.RowText(1)), "ok");
}

TEST_F(OutputTest, CarrierLostBeforeTheTextWritesNothing) {
    DoorWrite(call, "a");
    EXPECT_EQ(caller_.Received(), "a");
    caller_.HangUp();
    CommDataReady(call.comm);  // the door learns of it from its next read (or wait)
    DoorWrite(call, "~Kbc\r");
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_EQ(Trimmed(call.console.RowText(1)), "a");
    // Still 7: the colour code in the refused text was not applied either.
    EXPECT_EQ(int{call.console.attribute}, 7);
    EXPECT_EQ(call.console.CursorColumn(), 2);
}

// The caller stops reading; the driver notices when a write fails. A first
// run finds after how many bytes that happens; the second run starts a text
// three bytes before it, so the loss falls in the middle of the text.
TEST_F(OutputTest, CarrierLostInMidTextStopsTheRestOnBothSides) {
    InstallSignalHandlers();  // SIGPIPE ignored: a failed write is a lost carrier
    caller_.StopReading();
    size_t accepted = 0;
    // The bound of 4 MiB ends the loop should the loss never be noticed; the assertion below then
    // fails the test.
    while (CommCarrier(call.comm) && accepted < (1u << 22)) {
        DoorSendByte(call, 'x');
        ++accepted;
    }
    ASSERT_FALSE(CommCarrier(call.comm));
    // The count includes the byte whose sending brought the loss to light. At least four are
    // needed so that the second run can send something before its text.
    ASSERT_GE(accepted, 4u);

    // The second run needs a fresh link, so that it fails after the same number of bytes as the
    // first.
    caller_.Reopen();
    caller_.StopReading();
    // Written as i + 3 because accepted - 3 is unsigned and would wrap for small counts. If 1000
    // bytes were accepted, 997 go out here and a, b and c are the 998th to the 1000th.
    for (size_t i = 0; i + 3 < accepted; ++i) {
        DoorSendByte(call, 'x');
    }
    ASSERT_TRUE(CommCarrier(call.comm));
    DoorWrite(call, "abcdefgh");
    EXPECT_TRUE(call.term.MustLeave);
    // The c, whose sending met the loss, is still shown locally; d and the rest are not. The
    // filler bytes left no trace on the row, since DoorSendByte does not write to the console.
    EXPECT_EQ(Trimmed(call.console.RowText(1)), "abc");
    // Nothing more reaches either side.
    DoorWrite(call, "~Kzz");
    EXPECT_EQ(Trimmed(call.console.RowText(1)), "abc");
    EXPECT_EQ(int{call.console.attribute}, 7);
}

// With the check off, a caller who has gone neither raises MustLeave nor stops local output. The
// remote side is switched off too, so nothing is sent to the closed socket.
TEST_F(OutputTest, CarrierIgnoredWhenTheCheckIsOff) {
    caller_.HangUp();
    call.term.CarrierCheckOff = true;
    call.term.RemoteOff = true;
    DoorWrite(call, "~Kbc");
    EXPECT_FALSE(call.term.MustLeave);
    EXPECT_EQ(Trimmed(call.console.RowText(1)), "bc");
    EXPECT_EQ(int{call.console.attribute}, 10);
}

}  // namespace
