// The line editor, the yes/no question and rulers, driven by a caller on the
// link: what the caller types, what comes back to him, what the program gets.
#include <gtest/gtest.h>

#include <string>

#include "call/Call.h"
#include "call/LineEditor.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "tests/call/DoorTestSupport.h"

namespace {

using LineEditorTest = DoorBench;

// The local row after the echo: backspaces step back, blanks erase.
std::string LocalRowAfter(const std::string& echo) {
    std::string row(80, ' ');
    size_t column = 0;
    for (char c : echo) {
        if (c == '\b') {
            if (column > 0)
                --column;
        } else {
            row[column++] = c;
        }
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

struct EditCase {
    const char* name;  // the row's test name
    uint8_t kind;
    uint8_t maximum;
    std::string typed;
    std::string echo;  // without the line end
    std::string result;
    bool lineEnd;
};

class LineEditorKindTest : public DoorBench, public ::testing::WithParamInterface<EditCase> {};

TEST_P(LineEditorKindTest, InputKinds) {
    const EditCase& c = GetParam();
    ConnectCaller();
    call.door.LastKey = 'M';
    CallerSends(c.typed);

    const std::string result = DoorInputLine(call, c.maximum, c.kind);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(CallerReceived(), c.echo + (c.lineEnd ? "\r\n" : ""));
    EXPECT_EQ(ScreenRow(call, 1), LocalRowAfter(c.echo));
    EXPECT_EQ(call.console.CursorRow(), c.lineEnd ? 2 : 1);
    EXPECT_EQ(call.door.LastKey, 'M');
    EXPECT_FALSE(call.term.MustLeave);
}

const EditCase kInputKindsCases[] = {
    // word starts upper case; one trailing space dropped, inner ones kept
    {"Kind2CapitalisesWordsAndDropsOneTrailingSpace", 2, 12, "dark  fox \r", "Dark  Fox ",
     "Dark  Fox", true},
    {"Kind2AnApostropheStartsNoWord", 2, 20, "o'neil mc kay\r", "O'neil Mc Kay", "O'neil Mc Kay",
     true},
    {"Kind2BackspacesEraseOnBothSides", 2, 10, "ab\b\bcd\r", "Ab\b \b\b \bCd", "Cd", true},
    // letters only, upper case
    {"Kind5LettersOnlyUpperCase", 5, 10, "a1b\r", "AB", "AB", true},
    // digits and the hyphen, as typed
    {"Kind3DigitsAndTheHyphen", 3, 10, "-12ab3\r", "-123", "-123", true},
    // no line end after Enter, no space, as typed
    {"Kind6NoLineEndNoSpace", 6, 10, "Ab 1.x(\r", "Ab1.x(", "Ab1.x(", false},
    // the maximum: further keys are neither stored nor echoed
    {"MaximumStopsStoreAndEcho", 0, 3, "abcde\b\r", "abc\b \b", "ab", true},
    {"BackspaceOnAnEmptyLineDoesNothing", 0, 10, "\bx\r", "x", "x", true},
    {"PunctuationIsKept", 0, 10, "{\\}\"<>\r", "{\\}\"<>", "{\\}\"<>", true},
    {"CodeIntroducersAreDropped", 0, 10, "a~b`c\r", "abc", "abc", true},
    {"ALoneSpaceIsKept", 0, 10, " \r", " ", " ", true},
    {"EnterAlone", 0, 10, "\r", "", "", true},
    {"OnlyOneTrailingSpaceIsDropped", 0, 10, "  a  b  \r", "  a  b  ", "  a  b ", true},
    {"Kind1UpperCaseWithoutBracesOrBackslash", 1, 20, "hello, {world}\\\r", "HELLO, WORLD",
     "HELLO, WORLD", true},
    {"Kind4UpperCaseWithoutSpaces", 4, 10, "a b-c=&\r", "AB-C=&", "AB-C=&", true},
    {"Kind7UpperCaseWithoutSpacesOrEquals", 7, 10, "a_b c$+=\r", "A_BC$+", "A_BC$+", true},
};

INSTANTIATE_TEST_SUITE_P(Rows, LineEditorKindTest, ::testing::ValuesIn(kInputKindsCases),
                         [](const ::testing::TestParamInfo<EditCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(LineEditorTest, CarrierLostReturnsTheEmptyTextAtOnce) {
    ConnectCaller();
    call.door.LastKey = 'M';
    CallerSends("ab");
    Schedule(At(10, 58, 0), [this] { CallerHangsUp(); });
    EXPECT_EQ(DoorInputLine(call, 10, 0), "");
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_EQ(CallerReceived(), "ab");  // no line end
    EXPECT_NE(call.door.LastKey, 'M');
}

TEST_F(LineEditorTest, ChatInTheMiddleOfALineIsNoKey) {
    ConnectCaller();
    DoorWrite(call, "Codename: ");
    CallerSends("ab");
    // The sysop opens a chat and closes it at once; then the caller goes on.
    Schedule(At(10, 58, 0), [this] { call.console.PushKeys(std::string("\0\x2E\x1b", 3)); });
    Schedule(At(10, 59, 0), [this] { CallerSends("c\r"); });
    EXPECT_EQ(DoorInputLine(call, 10, 0), "abc");
    const std::string received = CallerReceived();
    EXPECT_EQ(received.find('\0'), std::string::npos);
    EXPECT_NE(received.find("We now return you to your regularly scheduled Door."),
              std::string::npos);
    EXPECT_EQ(received.substr(received.size() - 3), "c\r\n");
    EXPECT_FALSE(call.term.MustLeave);
}

struct YesNoCase {
    const char* name;  // the row's test name
    std::string typed;
    bool answer;
    std::string echo;
};

class LineEditorYesNoTest : public DoorBench, public ::testing::WithParamInterface<YesNoCase> {};

TEST_P(LineEditorYesNoTest, YesNo) {
    const YesNoCase& c = GetParam();
    ConnectCaller();
    CallerSends(c.typed);
    EXPECT_EQ(DoorYesNo(call), c.answer);
    EXPECT_EQ(CallerReceived(), c.echo);
    EXPECT_EQ(call.door.LastKey, static_cast<uint8_t>(c.echo[0]));
}

const YesNoCase kYesNoCases[] = {
    {"LowerY", "y", true, "Y\r\n"},
    {"UpperY", "Y", true, "Y\r\n"},
    {"LowerN", "n", false, "N\r\n"},
    {"OtherKeysWaitForN", "x1 N", false, "N\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Rows, LineEditorYesNoTest, ::testing::ValuesIn(kYesNoCases),
                         [](const ::testing::TestParamInfo<YesNoCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(LineEditorTest, YesNoAfterAChatWaitsForTheAnswer) {
    ConnectCaller();
    call.console.PushKeys(std::string("\0\x2E\x1b", 3));
    Schedule(At(10, 58, 0), [this] { CallerSends("y"); });
    EXPECT_TRUE(DoorYesNo(call));
    const std::string received = CallerReceived();
    EXPECT_EQ(received.substr(received.size() - 3), "Y\r\n");
    EXPECT_EQ(received.find('\0'), std::string::npos);
}

TEST_F(LineEditorTest, YesNoWhenTheCallerHangsUp) {
    ConnectCaller();
    CallerHangsUp();
    EXPECT_FALSE(DoorYesNo(call));
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_EQ(ScreenRow(call, 1), "");
}

struct FillCase {
    const char* name;  // the row's test name
    int from;
    uint8_t target;
    char ch;
    size_t written;
};

class LineEditorFillTest : public DoorBench, public ::testing::WithParamInterface<FillCase> {};

TEST_P(LineEditorFillTest, FillToColumn) {
    const FillCase& c = GetParam();
    ConnectCaller();
    call.console.GotoXY(c.from, 1);
    FillToColumn(call, c.target, static_cast<uint8_t>(c.ch));
    EXPECT_EQ(CallerReceived(), std::string(c.written, c.ch));
    EXPECT_EQ(call.console.CursorColumn(), c.target);
}

const FillCase kFillToColumnCases[] = {
    {"FromColumn1To32", 1, 32, '-', 31},
    {"FromColumn33To78", 33, 78, '=', 45},
    {"AlreadyThereWritesAWholeLine", 10, 10, '.', 80},
    // already there: a whole line
    {"FromTheLastColumnToTheFirst", 80, 1, '-', 1},
    {"OneColumn", 5, 6, '-', 1},
};

INSTANTIATE_TEST_SUITE_P(Rows, LineEditorFillTest, ::testing::ValuesIn(kFillToColumnCases),
                         [](const ::testing::TestParamInfo<FillCase>& row) {
                             return std::string(row.param.name);
                         });

// The same fills on the bottom row of a headless console that has scrolled
// (its rows turned, never put in order): the fill goes by the cursor alone.
class LineEditorFillAfterScrollTest : public DoorBench,
                                      public ::testing::WithParamInterface<FillCase> {};

TEST_P(LineEditorFillAfterScrollTest, FillToColumnOnTheBottomRow) {
    const FillCase& c = GetParam();
    ConnectCaller();
    for (int n = 1; n <= 40; ++n) DoorWriteLn(call, "~Kline ~L" + std::to_string(n));
    ASSERT_EQ(call.console.CursorRow(), kScreenRows);
    const std::string before = CallerReceived();
    call.console.GotoXY(c.from, kScreenRows);
    FillToColumn(call, c.target, static_cast<uint8_t>(c.ch));
    EXPECT_EQ(CallerReceived(), before + std::string(c.written, c.ch));
    EXPECT_EQ(call.console.CursorColumn(), c.target);
    // A fill that ends at or left of where it began went on past the last
    // column, and the screen scrolled once more.
    const bool wrapped = c.target <= c.from;
    EXPECT_EQ(ScreenRow(call, wrapped ? kScreenRows - 2 : kScreenRows - 1), "line 40");
    if (!wrapped) {
        EXPECT_EQ(ScreenRow(call, kScreenRows),
                  std::string(static_cast<size_t>(c.from - 1), ' ') + std::string(c.written, c.ch));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LineEditorFillAfterScrollTest,
                         ::testing::ValuesIn(kFillToColumnCases),
                         [](const ::testing::TestParamInfo<FillCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(LineEditorTest, FillToColumnStopsWhenNothingCanBeWritten) {
    ConnectCaller();
    call.console.GotoXY(5, 1);
    FillToColumn(call, 20, '~');  // a code introducer alone shows nothing
    EXPECT_EQ(call.console.CursorColumn(), 5);
    CallerHangsUp();
    CommDataReady(call.comm);     // the door learns of it from its next read
    FillToColumn(call, 20, '-');  // carrier gone: nothing reaches either side
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_EQ(call.console.CursorColumn(), 5);
}

}  // namespace
