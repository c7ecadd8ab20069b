// Code page 437 bytes for a UTF-8 terminal: known glyphs by their UTF-8
// bytes written out by hand, the bytes that must pass unchanged, and the
// whole upper half of the table checked for what a terminal could misread.
// Also the single-character encoder, at the edges of each length.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/Utf8Input.h"
#include "text/Utf8Output.h"

namespace {

std::string Encode(const std::string& cp437) {
    std::string out;
    AppendCp437AsUtf8(reinterpret_cast<const uint8_t*>(cp437.data()), cp437.size(), out);
    return out;
}

struct GlyphCase {
    const char* name;
    std::string cp437;
    std::string utf8;
};

const GlyphCase kGlyphCases[] = {
    {"HorizontalLine", "\xC4", "\xE2\x94\x80"},  // U+2500
    {"Square", "\xFE", "\xE2\x96\xA0"},          // U+25A0
    {"NoBreakSpace", "\xFF", "\xC2\xA0"},        // U+00A0
    {"CCedilla", "\x80", "\xC3\x87"},            // U+00C7
    {"EAcute", "\x82", "\xC3\xA9"},              // U+00E9
    {"EDiaeresis", "\x89", "\xC3\xAB"},          // U+00EB
    {"Cent", "\x9B", "\xC2\xA2"},                // U+00A2
    {"TopLeftCorner", "\xDA", "\xE2\x94\x8C"},   // U+250C
    {"TopRightCorner", "\xBF", "\xE2\x94\x90"},  // U+2510
    {"LeftHalfBlock", "\xDD", "\xE2\x96\x8C"},   // U+258C
    {"RightHalfBlock", "\xDE", "\xE2\x96\x90"},  // U+2590
    {"Alpha", "\xE0", "\xCE\xB1"},               // U+03B1
    {"FrameOfFour", "\xDA\xC4\xC4\xC4\xC4\xBF",
     "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90"},
    {"AsciiUnchanged", "Move ~ 09 az AZ", "Move ~ 09 az AZ"},
    {"ControlsUnchanged", std::string("\0\a\b\t\r\n\x1b\x7f", 8),
     std::string("\0\a\b\t\r\n\x1b\x7f", 8)},
    {"AnsiUnchanged", "\x1b[0m\x1b[1;32m\x1b[2J", "\x1b[0m\x1b[1;32m\x1b[2J"},
    {"HotKeyBox", "\x1b[1;37m\x1b[47m\xDD\x1b[0mM\x1b[1;30m\x1b[47m\xDE",
     "\x1b[1;37m\x1b[47m\xE2\x96\x8C\x1b[0mM\x1b[1;30m\x1b[47m\xE2\x96\x90"},
};

class Utf8OutputGlyphs : public testing::TestWithParam<GlyphCase> {};

TEST_P(Utf8OutputGlyphs, GivesTheGlyphsUtf8Bytes) {
    EXPECT_EQ(Encode(GetParam().cp437), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Cp437, Utf8OutputGlyphs, testing::ValuesIn(kGlyphCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct CharacterCase {
    const char* name;
    char32_t u;
    std::string utf8;
};

const CharacterCase kCharacterCases[] = {
    {"Nul", U'\0', std::string(1, '\0')},
    {"LineEnd", U'\n', "\n"},
    {"LastOneByte", 0x7F, "\x7F"},
    {"FirstTwoBytes", 0x80, "\xC2\x80"},
    {"LastTwoBytes", 0x7FF, "\xDF\xBF"},
    {"FirstThreeBytes", 0x800, "\xE0\xA0\x80"},
    {"LastThreeBytes", 0xFFFF, "\xEF\xBF\xBF"},
    {"FirstFourBytes", 0x10000, "\xF0\x90\x80\x80"},
    {"LastCharacter", 0x10FFFF, "\xF4\x8F\xBF\xBF"},
};

class Utf8OutputCharacters : public testing::TestWithParam<CharacterCase> {};

TEST_P(Utf8OutputCharacters, AppendsTheCharactersUtf8Bytes) {
    std::string out = "x";
    AppendUtf8(GetParam().u, out);
    EXPECT_EQ(out, "x" + GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Unicode, Utf8OutputCharacters, testing::ValuesIn(kCharacterCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Every byte of the upper half becomes one well-formed character that no
// terminal takes for a control (no C1, no raw 0xFF, which telnet would also
// have to double), the characters are all different, and each one typed
// back on a UTF-8 terminal is the byte it came from.
TEST(Utf8Output, UpperHalfGivesDistinctPrintableCharactersThatTypeBack) {
    std::set<std::string> seen;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string utf8 = Encode(one);
        SCOPED_TRACE(b);
        ASSERT_TRUE(utf8.size() == 2 || utf8.size() == 3);
        const auto lead = static_cast<uint8_t>(utf8[0]);
        EXPECT_TRUE((utf8.size() == 2 && lead >= 0xC2 && lead <= 0xDF) ||
                    (utf8.size() == 3 && lead >= 0xE0 && lead <= 0xEF));
        for (size_t i = 1; i < utf8.size(); ++i) {
            EXPECT_EQ(static_cast<uint8_t>(utf8[i]) & 0xC0, 0x80);
        }
        const bool c1 = lead == 0xC2 && static_cast<uint8_t>(utf8[1]) < 0xA0;
        EXPECT_FALSE(c1);
        EXPECT_EQ(utf8.find('\xFF'), std::string::npos);
        EXPECT_TRUE(seen.insert(utf8).second);

        Utf8InputState state;
        uint8_t keys[4];
        const size_t n =
            DecodeUtf8Keys(state, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), keys);
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(keys[0], b);
    }
}

}  // namespace
