// Keys as today's callers send them: DEL, which the Backspace key of most
// terminals sends, does exactly what Backspace does in every place that
// takes keys (each row runs with either key and must give the same); and a
// caller on a UTF-8 terminal types an accented letter into a name and sees
// it echoed in UTF-8, while a code page 437 caller's sets stay as they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>

#include "call/Call.h"
#include "call/KeyInput.h"
#include "call/LineCapture.h"
#include "call/LineEditor.h"
#include "call/SysopKeys.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "tests/call/DoorTestSupport.h"

namespace {

using namespace std::string_literals;

enum class PlaceKind { LineEditor, LineEditorEmpty, YesNo, Chat };

struct Place {
    const char* name;
    PlaceKind kind;
    std::string typed;     // with E standing for the erase key
    std::string result;    // what the program got
    std::string received;  // a part of what reached the caller
    std::string row;       // the local row that shows the typing
};

const Place kPlaces[] = {
    {"LineEditor", PlaceKind::LineEditor, "zotEEarEx\r", "Zax", "Zot\b \b\b \bar\b \bx\r\n", "Zax"},
    {"LineEditorEmptyBuffer", PlaceKind::LineEditorEmpty, "Ea\r", "a", "a\r\n", "a"},
    {"YesNo", PlaceKind::YesNo, "Ey", "yes", "Y\r\n", "Y"},
    // The caller's erase in the chat, in his colour, cyan.
    {"Chat", PlaceKind::Chat, "xyEz", "", "\x1b[0m\x1b[36m\b \b", "xz"},
};

struct EraseKey {
    const char* name;
    char key;
};

const EraseKey kEraseKeys[] = {{"Backspace", '\b'}, {"Delete", '\x7f'}};

class DeleteIsBackspace : public DoorBench,
                          public testing::WithParamInterface<std::tuple<Place, EraseKey>> {};

TEST_P(DeleteIsBackspace, ErasesAsBackspaceDoes) {
    const auto& [place, erase] = GetParam();
    std::string typed = place.typed;
    for (char& c : typed) {
        if (c == 'E')
            c = erase.key;
    }
    ConnectCaller();
    std::string result;
    int row = 1;
    switch (place.kind) {
        case PlaceKind::LineEditor:
            CallerSends(typed);
            result = DoorInputLine(call, 12, 2);
            break;
        case PlaceKind::LineEditorEmpty:
            CallerSends(typed);
            result = DoorInputLine(call, 12, 0);
            break;
        case PlaceKind::YesNo:
            CallerSends(typed);
            result = DoorYesNo(call) ? "yes" : "no";
            break;
        case PlaceKind::Chat:
            CaptureLine(call);
            CallerSends(typed);
            // Alt-C; then, one per pass beside the caller's keys, three keys
            // that show nothing (value 1) and the Esc that ends the chat.
            call.console.PushKeys("\x2E\x01\x01\x01\x1b");
            HandleSysopKey(call);
            row = 3;
            break;
    }
    EXPECT_EQ(result, place.result);
    const std::string received = CallerReceived();
    if (place.kind == PlaceKind::Chat) {
        EXPECT_NE(received.find(place.received), std::string::npos) << Escaped(received);
    } else {
        EXPECT_EQ(received, place.received);
    }
    EXPECT_EQ(ScreenRow(call, row), place.row);
    EXPECT_FALSE(call.term.MustLeave);
}

INSTANTIATE_TEST_SUITE_P(Places, DeleteIsBackspace,
                         testing::Combine(testing::ValuesIn(kPlaces),
                                          testing::ValuesIn(kEraseKeys)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    std::get<1>(row.param).name;
                         });

class Utf8CallerTest : public DoorBench {};

// "zoë", the ë erased with DEL and typed again: the name holds ë as its
// code page 437 byte, the echo reaches the caller in UTF-8 and the console
// shows the byte.
TEST_F(Utf8CallerTest, TypesAnAccentedLetterIntoAName) {
    ConnectCaller("utf8");
    CallerSends("zo\xC3\xAB\x7f\xC3\xAB\r");
    const std::string name = DoorInputLine(call, 12, 2);
    EXPECT_EQ(name, "Zo\x89");
    EXPECT_EQ(CallerReceived(), "Zo\xC3\xAB\b \b\xC3\xAB\r\n");
    EXPECT_EQ(ScreenRow(call, 1), "Zo\x89");
}

// A caller on a code page 437 link (the default) gets the text set as it has
// always been: the byte of é is not taken, not echoed, not stored.
TEST_F(DoorBench, Cp437CallerTypesNoAccentedLetter) {
    ConnectCaller();
    CallerSends(
        "zo\x89\x82"
        "e\r");
    const std::string name = DoorInputLine(call, 12, 2);
    EXPECT_EQ(name, "Zoe");
    EXPECT_EQ(CallerReceived(), "Zoe\r\n");
}

}  // namespace
