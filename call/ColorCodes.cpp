// The table of colour codes and the translation of one code.
#include "call/ColorCodes.h"

#include <array>

namespace {

enum class Kind : uint8_t {
    Foreground,  // attribute := bg * 16 + colour
    Background,  // attribute := colour * 16 + fg
    Blink,       // set the blink bit
    Reset,       // attribute := 7
    Other,       // attribute kept; a local action, remote bytes or an expansion
};

struct ColorCodeEntry {
    uint8_t code;
    Kind kind;
    uint8_t colour;  // PC colour number (foreground and background codes)
    LocalAction local;
    std::string_view remote;
    std::string_view expansion;
};

using enum Kind;
constexpr LocalAction kNone = LocalAction::None;

// The letters A-H follow the ANSI colour order 30-37; I-P are their bright
// forms. Lower-case a-h are the backgrounds 40-47. A foreground's remote
// bytes are the reset "\033[0m" and then its colour.
constexpr std::array<ColorCodeEntry, 35> kColorCodes = {{
    {'A', Foreground, 0, kNone, "\033[0m\033[30m", {}},
    {'B', Foreground, 4, kNone, "\033[0m\033[31m", {}},
    {'C', Foreground, 2, kNone, "\033[0m\033[32m", {}},
    {'D', Foreground, 6, kNone, "\033[0m\033[33m", {}},
    {'E', Foreground, 1, kNone, "\033[0m\033[34m", {}},
    {'F', Foreground, 5, kNone, "\033[0m\033[35m", {}},
    {'G', Foreground, 3, kNone, "\033[0m\033[36m", {}},
    {'H', Foreground, 7, kNone, "\033[0m\033[37m", {}},
    {'I', Foreground, 8, kNone, "\033[0m\033[1;30m", {}},
    {'J', Foreground, 12, kNone, "\033[0m\033[1;31m", {}},
    {'K', Foreground, 10, kNone, "\033[0m\033[1;32m", {}},
    {'L', Foreground, 14, kNone, "\033[0m\033[1;33m", {}},
    {'M', Foreground, 9, kNone, "\033[0m\033[1;34m", {}},
    {'N', Foreground, 13, kNone, "\033[0m\033[1;35m", {}},
    {'O', Foreground, 11, kNone, "\033[0m\033[1;36m", {}},
    {'P', Foreground, 15, kNone, "\033[0m\033[1;37m", {}},
    {'a', Background, 0, kNone, "\033[40m", {}},
    {'b', Background, 4, kNone, "\033[41m", {}},
    {'c', Background, 2, kNone, "\033[42m", {}},
    {'d', Background, 6, kNone, "\033[43m", {}},
    {'e', Background, 1, kNone, "\033[44m", {}},
    {'f', Background, 5, kNone, "\033[45m", {}},
    {'g', Background, 3, kNone, "\033[46m", {}},
    {'h', Background, 7, kNone, "\033[47m", {}},
    {'1', Other, 0, LocalAction::ClearToEol, "\033[K", {}},
    {'2', Other, 0, LocalAction::ClearWindow, "\033[2J", {}},
    {'3', Other, 0, LocalAction::SaveCursor, "\033[s", {}},
    {'4', Other, 0, LocalAction::RestoreCursor, "\033[u", {}},
    {'5', Other, 0, kNone, "\033[6n", {}},  // cursor position query: remote only
    {'6', Blink, 0, kNone, "\033[5m", {}},
    {'7', Reset, 0, kNone, "\033[0m", {}},
    // A hot key between half blocks: white left half block on light grey,
    // then the key black on light grey.
    {'(', Other, 0, kNone, {}, "~P~h\335~7~A~h"},
    // Dark grey right half block on light grey, then dark grey on black.
    {')', Other, 0, kNone, {}, "~I~h\336~a"},
    // Three line characters in blue, light blue and light cyan, a white
    // square, a blank, then yellow text.
    {PromptMarker, Other, 0, kNone, {}, "~E\304~M\304~O\304~P\376 ~L"},
}};

// Where each code character's entry stands in the table (0: none), so that a
// code is found in one look.
constexpr std::array<uint8_t, 256> kCodeIndex = [] {
    std::array<uint8_t, 256> index{};
    for (size_t i = 0; i < kColorCodes.size(); ++i)
        index[kColorCodes[i].code] = static_cast<uint8_t>(i + 1);
    return index;
}();

const ColorCodeEntry* FindColorCode(uint8_t code) {
    const uint8_t at = kCodeIndex[code];
    return at == 0 ? nullptr : &kColorCodes[at - 1];
}

uint8_t AttributeAfter(const ColorCodeEntry& e, uint8_t attribute) {
    const uint8_t bg = attribute >> 4;
    const uint8_t fg = attribute & 0x0F;
    switch (e.kind) {
        case Foreground:
            return static_cast<uint8_t>(bg * 16 + e.colour);
        case Background:
            return static_cast<uint8_t>(e.colour * 16 + fg);
        case Blink:
            return static_cast<uint8_t>(attribute | 0x80);
        case Reset:
            return 7;
        case Other:
            break;
    }
    return attribute;
}

}  // namespace

ColorCodeEffect TranslateColorCode(uint8_t code, uint8_t attribute) {
    attribute &= 0x7F;
    const ColorCodeEntry* e = FindColorCode(code);
    if (e == nullptr) {
        return {attribute, LocalAction::None, {}, {}};
    }
    return {AttributeAfter(*e, attribute), e->local, e->remote, e->expansion};
}
