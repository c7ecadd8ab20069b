// Keys from a UTF-8 terminal: a table of what is typed and the code page
// 437 keys it gives; every row also fed cut at every byte boundary, and in
// single bytes, must give the same keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/Utf8Input.h"

namespace {

using namespace std::string_literals;

struct InputCase {
    const char* name;
    std::string bytes;
    std::string keys;
};

const InputCase kInputCases[] = {
    {"Ascii", "Move M1\r", "Move M1\r"},
    {"ControlsPass", "\b\x1b\x7f\a"s, "\b\x1b\x7f\a"s},
    {"NulPasses", "a\0b"s, "a\0b"s},
    {"EAcute", "\xC3\xA9", "\x82"},
    {"Zoe", "Zo\xC3\xAB", "Zo\x89"},
    {"NoBreakSpaceIsFF", "\xC2\xA0", "\xFF"},
    {"BoxLineThreeBytes", "\xE2\x94\x80", "\xC4"},
    {"SquareThreeBytes", "\xE2\x96\xA0", "\xFE"},
    {"EuroSignHasNoByte",
     "a\xE2\x82\xAC"
     "b",
     "ab"},
    {"EmojiFourBytesHasNoByte",
     "a\xF0\x9F\x98\x80"
     "b",
     "ab"},
    {"SmileyGlyphIsNoControlKey", "\xE2\x98\xBA", ""},  // U+263A, the glyph of byte 1
    {"HouseGlyphIsNoDelete", "\xE2\x8C\x82", ""},       // U+2302, the glyph of byte 127
    {"OverlongSlashGivesNothing",
     "\xC0\xAF"
     "x",
     "x"},
    {"OverlongThreeByteGivesNothing",
     "\xE0\x80\xAF"
     "x",
     "x"},
    {"SurrogateGivesNothing",
     "\xED\xA0\x80"
     "x",
     "x"},
    {"BeyondUnicodeGivesNothing",
     "\xF4\x90\x80\x80"
     "x",
     "x"},
    {"StrayContinuationsGiveNothing",
     "\x80\xBF"
     "x",
     "x"},
    {"BadLeadBytesGiveNothing",
     "\xF8\xFE\xFF"
     "x",
     "x"},
    {"CutShortByAscii",
     "\xC3"
     "a",
     "a"},
    {"CutShortByNewLead", "\xE2\x94\xC3\xA9", "\x82"},
    {"CutShortByEnter", "\xE2\r", "\r"},
    {"Cp437TerminalBytesGiveNothing",
     "\x82\x89"
     "ok",
     "ok"},
    {"Latin1TerminalEAcuteCutByAscii", "caf\xE9!", "caf!"},
    {"Mixed",
     "\xC3\x87"
     "a\xC3\xA7"
     "a \xE2\x94\x8C\xE2\x94\x90",
     "\x80"
     "a\x87"
     "a \xDA\xBF"},
};

std::string DecodeInPieces(const std::string& bytes, const std::vector<size_t>& cuts) {
    Utf8InputState state;
    std::string keys;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (size_t to : ends) {
        std::vector<uint8_t> out(to - from + 1);
        const size_t n = DecodeUtf8Keys(
            state, reinterpret_cast<const uint8_t*>(bytes.data()) + from, to - from, out.data());
        keys.append(reinterpret_cast<const char*>(out.data()), n);
        from = to;
    }
    return keys;
}

class Utf8InputKeys : public testing::TestWithParam<InputCase> {};

TEST_P(Utf8InputKeys, GivesTheKeysInOneRead) {
    EXPECT_EQ(DecodeInPieces(GetParam().bytes, {}), GetParam().keys);
}

TEST_P(Utf8InputKeys, GivesTheSameKeysCutAtEveryBoundary) {
    const std::string& bytes = GetParam().bytes;
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        EXPECT_EQ(DecodeInPieces(bytes, {cut}), GetParam().keys) << "cut after byte " << cut;
    }
    std::vector<size_t> everyByte;
    for (size_t cut = 1; cut < bytes.size(); ++cut) everyByte.push_back(cut);
    EXPECT_EQ(DecodeInPieces(bytes, everyByte), GetParam().keys) << "one byte per read";
}

INSTANTIATE_TEST_SUITE_P(Utf8, Utf8InputKeys, testing::ValuesIn(kInputCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A character begun at the end of a read waits for the next read and is no
// key yet; the byte after it settles it either way.
TEST(Utf8Input, BegunCharacterWaitsOnlyForTheNextByte) {
    Utf8InputState state;
    uint8_t out[4];
    const uint8_t lead[] = {0xC3};
    EXPECT_EQ(DecodeUtf8Keys(state, lead, 1, out), 0u);
    EXPECT_FALSE(Utf8InputSettled(state));
    const uint8_t enter[] = {'\r'};
    ASSERT_EQ(DecodeUtf8Keys(state, enter, 1, out), 1u);
    EXPECT_EQ(out[0], '\r');
    EXPECT_TRUE(Utf8InputSettled(state));
}

}  // namespace
