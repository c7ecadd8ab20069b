// The names a sysop gives a port's character set.
#include <gtest/gtest.h>

#include <string>

#include "text/CharacterSet.h"

namespace {

// Checks the names of character sets in both directions: a table of spellings goes through the
// parser, and the name of a set must parse back to that set.
struct NameCase {
    const char* name;
    const char* value;
    // Empty when the parser must refuse the text.
    std::optional<CharacterSet> set;
};

// Case and a hyphen make no difference, as CP437 and UTF-8 show, but a trailing blank is not
// trimmed.
const NameCase kNameCases[] = {
    {"Cp437", "cp437", CharacterSet::Cp437}, {"Cp437UpperCase", "CP437", CharacterSet::Cp437},
    {"Utf8", "utf8", CharacterSet::Utf8},    {"Utf8WithHyphen", "UTF-8", CharacterSet::Utf8},
    {"Auto", "auto", CharacterSet::Auto},    {"Empty", "", std::nullopt},
    {"Latin1", "latin1", std::nullopt},      {"TrailingBlank", "utf8 ", std::nullopt},
};

class CharacterSetNames : public testing::TestWithParam<NameCase> {};

TEST_P(CharacterSetNames, Parse) {
    EXPECT_EQ(ParseCharacterSet(GetParam().value), GetParam().set);
}

INSTANTIATE_TEST_SUITE_P(Setting, CharacterSetNames, testing::ValuesIn(kNameCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CharacterSet, NamesReadBack) {
    for (CharacterSet set : {CharacterSet::Cp437, CharacterSet::Utf8, CharacterSet::Auto}) {
        EXPECT_EQ(ParseCharacterSet(CharacterSetName(set)), set);
    }
}

}  // namespace
