// The colour-code translation on its own, without console or link: the
// attribute afterwards, the local action, the remote bytes and the expansion
// for one code and a given attribute.
#include <gtest/gtest.h>

#include <string>

#include "call/ColorCodes.h"

namespace {

// Feeds a table of single codes to TranslateColorCode and compares all four parts of each effect
// with the row. A row gives the code and the attribute in force before it, then the expected
// outcome. Rows share no state, so their order does not matter and a new case needs only a new
// row.
struct TranslationCase {
    const char* name;
    uint8_t code;
    uint8_t attribute;  // before
    uint8_t after;
    LocalAction local;
    std::string remote;
    std::string expansion;
};

class ColorCodeTranslationTest : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(ColorCodeTranslationTest, Translates) {
    const TranslationCase& c = GetParam();
    const ColorCodeEffect e = TranslateColorCode(c.code, c.attribute);
    // Widened to int because gtest prints a uint8_t as a character, which would make a failure
    // unreadable.
    EXPECT_EQ(int{e.attribute}, int{c.after});
    EXPECT_EQ(e.local, c.local);
    EXPECT_EQ(std::string(e.remote), c.remote);
    EXPECT_EQ(std::string(e.expansion), c.expansion);
}

// The attribute holds the foreground in bits 0-3, the background in bits 4-6 and blink in bit 7.
// So 'L' turns 0x31 into 0x3E, and 'A' turns 0xB7 into 0x30, losing blink as well.
const TranslationCase kTranslations[] = {
    {"ForegroundKeepsBackground", 'L', 0x31, 0x3E, LocalAction::None, "\033[0m\033[1;33m", ""},
    {"ForegroundClearsBlink", 'A', 0xB7, 0x30, LocalAction::None, "\033[0m\033[30m", ""},
    {"BackgroundKeepsForeground", 'e', 0x0E, 0x1E, LocalAction::None, "\033[44m", ""},
    {"BackgroundClearsBlink", 'a', 0xF4, 0x04, LocalAction::None, "\033[40m", ""},
    {"UnknownCodeOnlyClearsBlink", 'z', 0x9A, 0x1A, LocalAction::None, "", ""},
    {"BlinkSetsTheBit", '6', 0x8A, 0x8A, LocalAction::None, "\033[5m", ""},
    {"ResetToLightGrey", '7', 0x4F, 0x07, LocalAction::None, "\033[0m", ""},
    {"ClearToEol", '1', 0x17, 0x17, LocalAction::ClearToEol, "\033[K", ""},
    {"ClearWindow", '2', 0x17, 0x17, LocalAction::ClearWindow, "\033[2J", ""},
    {"SaveCursor", '3', 0x07, 0x07, LocalAction::SaveCursor, "\033[s", ""},
    {"RestoreCursor", '4', 0x07, 0x07, LocalAction::RestoreCursor, "\033[u", ""},
    {"CursorQueryIsRemoteOnly", '5', 0x07, 0x07, LocalAction::None, "\033[6n", ""},
    {"OpenBracketExpands", '(', 0x87, 0x07, LocalAction::None, "", "~P~h\335~7~A~h"},
    {"CloseBracketExpands", ')', 0x07, 0x07, LocalAction::None, "", "~I~h\336~a"},
    {"PromptMarkerExpands", 254, 0x07, 0x07, LocalAction::None, "", "~E\304~M\304~O\304~P\376 ~L"},
};

INSTANTIATE_TEST_SUITE_P(Codes, ColorCodeTranslationTest, ::testing::ValuesIn(kTranslations),
                         [](const ::testing::TestParamInfo<TranslationCase>& row) {
                             // The name becomes part of the test's name, so it must be unique and
                             // made of letters and digits.
                             return std::string(row.param.name);
                         });

}  // namespace
