// Turns the colour codes of display text into a console attribute and an
// ANSI sequence.
#include "term/ColorCodes.h"

#include <array>

#include "door/DoorState.h"
#include "platform/Console.h"
#include "term/Output.h"

namespace {

using enum ColorCodeAction;

// The letters A-H follow the ANSI colour order 30-37; I-P are their bright
// forms. Lower-case a-h are the backgrounds 40-47.
constexpr std::array<ColorCodeEntry, 35> kColorCodes = {{
    {'A', Foreground, 0, "\033[30m"},
    {'B', Foreground, 4, "\033[31m"},
    {'C', Foreground, 2, "\033[32m"},
    {'D', Foreground, 6, "\033[33m"},
    {'E', Foreground, 1, "\033[34m"},
    {'F', Foreground, 5, "\033[35m"},
    {'G', Foreground, 3, "\033[36m"},
    {'H', Foreground, 7, "\033[37m"},
    {'I', Foreground, 8, "\033[1;30m"},
    {'J', Foreground, 12, "\033[1;31m"},
    {'K', Foreground, 10, "\033[1;32m"},
    {'L', Foreground, 14, "\033[1;33m"},
    {'M', Foreground, 9, "\033[1;34m"},
    {'N', Foreground, 13, "\033[1;35m"},
    {'O', Foreground, 11, "\033[1;36m"},
    {'P', Foreground, 15, "\033[1;37m"},
    {'a', Background, 0, "\033[40m"},
    {'b', Background, 4, "\033[41m"},
    {'c', Background, 2, "\033[42m"},
    {'d', Background, 6, "\033[43m"},
    {'e', Background, 1, "\033[44m"},
    {'f', Background, 5, "\033[45m"},
    {'g', Background, 3, "\033[46m"},
    {'h', Background, 7, "\033[47m"},
    {'1', ClearToEol, 0, "\033[K"},
    {'2', ClearWindow, 0, "\033[2J"},
    {'3', SaveCursor, 0, "\033[s"},
    {'4', RestoreCursor, 0, "\033[u"},
    {'5', QueryCursor, 0, "\033[6n"},
    {'6', Blink, 0, "\033[5m"},
    {'7', Reset, 0, "\033[0m"},
    // A hot key between half blocks: white left half block on light grey,
    // then the key black on light grey.
    {'(', Expand, 0, "~P~h\335~7~A~h"},
    // Dark grey right half block on light grey, then dark grey on black.
    {')', Expand, 0, "~I~h\336~a"},
    // Three line characters in blue, light blue and light cyan, a white
    // square, a blank, then yellow text.
    {PromptMarker, Expand, 0, "~E\304~M\304~O\304~P\376 ~L"},
}};

constexpr std::string_view kRemoteReset = "\033[0m";

}  // namespace

const ColorCodeEntry* FindColorCode(uint8_t code) {
    for (const ColorCodeEntry& e : kColorCodes) {
        if (e.code == code) {
            return &e;
        }
    }
    return nullptr;
}

// Every code, known or not, first clears the blink bit.
void ApplyColorCode(uint8_t code) {
    CurrentAttribute &= 0x7F;
    const uint8_t bg = CurrentAttribute >> 4;
    const uint8_t fg = CurrentAttribute & 0x0F;
    const ColorCodeEntry* e = FindColorCode(code);
    if (e == nullptr) {
        return;
    }
    const bool local = !DoorState.LocalEchoOff;
    switch (e->action) {
        case Foreground:
            CurrentAttribute = static_cast<uint8_t>(bg * 16 + e->colour);
            // The reset also clears the remote background: a text that wants
            // one puts the background code after the foreground code.
            RemoteWrite(kRemoteReset);
            RemoteWrite(e->text);
            break;
        case Background:
            CurrentAttribute = static_cast<uint8_t>(e->colour * 16 + fg);
            RemoteWrite(e->text);
            break;
        case ClearToEol:
            if (local) {
                ConsoleClearToEol();
            }
            RemoteWrite(e->text);
            break;
        case ClearWindow:
            if (local) {
                ConsoleClearWindow();
            }
            RemoteWrite(e->text);
            break;
        case SaveCursor:
            SavedCursor = CursorPosition{static_cast<uint16_t>(ConsoleCursorColumn()),
                                         static_cast<uint16_t>(ConsoleCursorRow())};
            RemoteWrite(e->text);
            break;
        case RestoreCursor:
            if (local) {
                ConsoleGotoXY(SavedCursor.column, SavedCursor.row);
            }
            RemoteWrite(e->text);
            break;
        case QueryCursor:
            RemoteWrite(e->text);
            break;
        case Blink:
            CurrentAttribute |= 0x80;
            RemoteWrite(e->text);
            break;
        case Reset:
            CurrentAttribute = 7;
            RemoteWrite(e->text);
            break;
        case Expand:
            DoorWrite(e->text);
            break;
    }
}
