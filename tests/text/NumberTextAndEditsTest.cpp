// The door core's text helpers, above all the numbers of switch values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/NumberText.h"
#include "text/TextEdits.h"

namespace {

// Pins the exact results of small text helpers by calling them on literals; no state passes
// between the tests. The number parser has the largest table, since it must cope with signs,
// blanks, hex, the range limits and texts that are no number. The other helpers are checked at the
// inputs where their result changes.
struct NumberCase {
    const char* text;
    int32_t value;
};

TEST(TextToLong, DecimalAndHexWithSignAndSpaces) {
    // The sign counts before the range is judged: -$80000000 fits as INT32_MIN while $80000000
    // alone gives 0. A refused text and a real zero give the same result.
    const NumberCase cases[] = {
        {"", 0},
        {"0", 0},
        {"123", 123},
        {" 1 2 3 ", 123},
        {"+5", 5},
        {"-5", -5},
        {"- 5", -5},
        {"$10", 16},
        {"$ff", 255},
        {"$FF", 255},
        {"$aBc", 0xABC},
        {"-$10", -16},
        {"+$7FFFFFFF", 2147483647},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-$80000000", INT32_MIN},
        // outside the 32-bit signed range
        {"2147483648", 0},
        {"-2147483649", 0},
        {"$80000000", 0},
        {"$FFFFFFFF", 0},
        {"99999999999999999999999", 0},
        // no number
        {"x", 0},
        {"12a", 0},
        {"1.5", 0},
        {"$", 0},
        {"-", 0},
        {"+-1", 0},
        {"$g", 0},
        {"10$", 0},
        {"0x10", 0},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(TextToLong(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(DoorText, TwoDigitsPadsBelowTen) {
    EXPECT_EQ(TwoDigits(0), "00");
    EXPECT_EQ(TwoDigits(9), "09");
    EXPECT_EQ(TwoDigits(10), "10");
    EXPECT_EQ(TwoDigits(59), "59");
    // Two digits are the least width, so a longer number is not cut.
    EXPECT_EQ(TwoDigits(2026), "2026");
}

TEST(DoorText, UpperCaseTouchesOnlyLatinLetters) {
    EXPECT_EQ(UpperCaseText("abz AZ {}`~09"), "ABZ AZ {}`~09");
    EXPECT_EQ(UpperCaseText("\x82\xA4"), "\x82\xA4");  // code page 437 letters stay
}

TEST(DoorText, RemoveSpacesKeepsEverythingElse) {
    EXPECT_EQ(RemoveSpaces("  a b\tc  "), "ab\tc");
    EXPECT_EQ(RemoveSpaces("   "), "");
}

TEST(DoorText, AddTrailingBackslashOnlyWhenMissing) {
    // An empty text gains one too.
    EXPECT_EQ(AddTrailingBackslash(""), "\\");
    EXPECT_EQ(AddTrailingBackslash("C:\\BBS"), "C:\\BBS\\");
    EXPECT_EQ(AddTrailingBackslash("C:\\BBS\\"), "C:\\BBS\\");
    EXPECT_EQ(AddTrailingBackslash("/"), "/\\");
}

}  // namespace
