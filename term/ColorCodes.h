// The colour codes of display text: one table row per code character, saying
// what the code does to the local console and which ANSI sequence the remote
// terminal gets.
#pragma once

#include <cstdint>
#include <string_view>

enum class ColorCodeAction : uint8_t {
    Foreground,     // attribute := bg * 16 + colour; remote reset, then the sequence
    Background,     // attribute := colour * 16 + fg; the sequence
    ClearToEol,     // clear to the end of the line
    ClearWindow,    // clear the text window, cursor to its top left
    SaveCursor,     // remember the cursor in SavedCursor
    RestoreCursor,  // move the cursor to SavedCursor
    QueryCursor,    // remote only: cursor position query
    Blink,          // set the blink bit
    Reset,          // attribute := 7
    Expand,         // written as the display text `text` (brackets, prompt marker)
};

struct ColorCodeEntry {
    uint8_t code;
    ColorCodeAction action;
    uint8_t colour;         // PC colour number (foreground and background codes)
    std::string_view text;  // the ANSI sequence, or the display text of Expand
};

// The row for a code character; nullptr for a character without an action.
const ColorCodeEntry* FindColorCode(uint8_t code);
