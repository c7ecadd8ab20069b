// The colour codes of display text as a translation: from a code character
// and the console's current attribute to the attribute afterwards, what the
// local console must do, the bytes the remote terminal gets, and the display
// text a code stands for. Pure: it touches neither console nor link; the
// output path applies the result.
#pragma once

#include <cstdint>
#include <string_view>

// Code introducers and the prompt marker code character.
inline constexpr uint8_t kCodeIntroducer = '~';
inline constexpr uint8_t kCodeIntroducerAlt = '`';
inline constexpr uint8_t PromptMarker = 254;

// What a code does to the local console besides its attribute.
enum class LocalAction : uint8_t {
    None,
    ClearToEol,     // clear to the end of the line
    ClearWindow,    // clear the text window, cursor to its top left
    SaveCursor,     // remember the cursor
    RestoreCursor,  // move the cursor to where it was remembered
};

struct ColorCodeEffect {
    uint8_t attribute;           // the console attribute afterwards
    LocalAction local;           // done on the console (SaveCursor even with the echo off)
    std::string_view remote;     // ANSI bytes for the remote terminal
    std::string_view expansion;  // display text written in place of the code
};

// Every code, known or not, first clears the blink bit of `attribute`. A
// foreground code keeps the local background, but its remote bytes begin
// with a reset, which also clears the remote background: a text that wants
// one puts the background code after the foreground code.
ColorCodeEffect TranslateColorCode(uint8_t code, uint8_t attribute);
