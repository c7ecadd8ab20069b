// The names of the callers' character sets.
#include "text/CharacterSet.h"

#include <array>
#include <cctype>
#include <string>

namespace {

// Turns the name of a port's character set into its enum value and back. Parsing lower-cases the
// value and looks it up in a table where two spellings share Utf8, so "UTF-8" parses but is
// written back as "utf8".
struct NamedSet {
    std::string_view name;
    CharacterSet set;
};

constexpr std::array<NamedSet, 4> kNames = {{
    {"cp437", CharacterSet::Cp437},
    {"utf8", CharacterSet::Utf8},
    {"utf-8", CharacterSet::Utf8},
    {"auto", CharacterSet::Auto},
}};

}  // namespace

std::optional<CharacterSet> ParseCharacterSet(std::string_view value) {
    std::string lower(value);
    for (char& c : lower) {
        // Without the cast to unsigned char, a byte from 0x80 up could reach tolower as a negative
        // number, which is undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const NamedSet& entry : kNames) {
        if (entry.name == lower) {
            return entry.set;
        }
    }
    return std::nullopt;
}

std::string_view CharacterSetName(CharacterSet set) {
    switch (set) {
        case CharacterSet::Utf8:
            return "utf8";
        case CharacterSet::Auto:
            return "auto";
        case CharacterSet::Cp437:
            break;
    }
    return "cp437";
}
