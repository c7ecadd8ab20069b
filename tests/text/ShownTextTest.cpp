// File texts as they may be shown: what a hostile name loses, and what a
// coloured one keeps.
#include <gtest/gtest.h>

#include <string>

#include "text/ShownText.h"

namespace {

using namespace std::string_literals;

struct ShownCase {
    const char* name;
    std::string text;
    std::string shown;
};

const ShownCase kShownCases[] = {
    {"Plain", "Darth Vader", "Darth Vader"},
    {"TitleSequence", "Bob\x1b]0;pwned\aX", "Bob]0;pwnedX"},
    {"ClearScreen", "\x1b[2JEvil", "[2JEvil"},
    {"EveryC0AndDelete",
     "a\x01\x07\x08\x09\x0a\x0d\x1b\x1f\x7f"
     "b"s,
     "ab"},
    {"Nul", "a\0b"s, "ab"},
    {"ColourCodesStay", "~JRed~7 and `Kgreen", "~JRed~7 and `Kgreen"},
    {"BracketAndMarkerCodesStay", "~(K~)ing ~\xFE", "~(K~)ing ~\xFE"},
    {"DoubledTildeStays", "a~~b", "a~~b"},
    {"ControlAfterIntroducerStaysAsItsPair", "~\x1b[2J", "~\x1b[2J"},
    {"LoneIntroducerAtEndDropped", "Bob~", "Bob"},
    {"LoneGraveAtEndDropped", "Bob`", "Bob"},
    // Clear to the end of the line, clear the window, save and restore the
    // cursor, ask for the cursor: none of them from a name.
    {"ScreenCodesDropped", "Evil~1~2`3~4~5`5Lord~6~7", "EvilLord~6~7"},
    {"ScreenCodeAtEndDropped", "Bob~5", "Bob"},
    {"HighBytesStay", "Zo\x89 \xC4\xFE\xFF\x9B", "Zo\x89 \xC4\xFE\xFF\x9B"},
    {"Empty", "", ""},
};

class ShownTexts : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownTexts, KeepColourCodesAndDropControls) {
    EXPECT_EQ(ShownText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(FileTexts, ShownTexts, testing::ValuesIn(kShownCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
