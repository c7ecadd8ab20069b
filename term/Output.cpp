// The one output path to the caller: WriteText walks display text character
// by character, sends it to the remote terminal through the comm driver and
// writes it on the local console, and applies the translation of each colour
// code. Remote-only text (escape sequences) takes the same path with the
// local side left out, so it too stops on carrier loss.
#include "term/Output.h"

#include <string>

#include "platform/console/Console.h"
#include "term/ColorCodes.h"
#include "term/Comm.h"
#include "term/TermState.h"

CursorPosition SavedCursor{0, 0};

namespace {

constexpr size_t kMaxTextLength = 255;

bool IsIntroducer(uint8_t c) {
    return c == kCodeIntroducer || c == kCodeIntroducerAlt;
}

void WriteText(std::string_view text, bool remoteOnly);

void LocalWrite(uint8_t c, bool remoteOnly) {
    if (!remoteOnly && !TermState.LocalEchoOff) {
        ConsoleWriteChar(c);
    }
}

void ApplyLocalAction(LocalAction action, bool local) {
    switch (action) {
        case LocalAction::None:
            break;
        case LocalAction::ClearToEol:
            if (local) {
                ConsoleClearToEol();
            }
            break;
        case LocalAction::ClearWindow:
            if (local) {
                ConsoleClearWindow();
            }
            break;
        case LocalAction::SaveCursor:
            SavedCursor = CursorPosition{static_cast<uint16_t>(ConsoleCursorColumn()),
                                         static_cast<uint16_t>(ConsoleCursorRow())};
            break;
        case LocalAction::RestoreCursor:
            if (local) {
                ConsoleGotoXY(SavedCursor.column, SavedCursor.row);
            }
            break;
    }
}

void ApplyColorCode(uint8_t code, bool remoteOnly) {
    const ColorCodeEffect effect = TranslateColorCode(code, CurrentAttribute);
    CurrentAttribute = effect.attribute;
    ApplyLocalAction(effect.local, !remoteOnly && !TermState.LocalEchoOff);
    if (!effect.remote.empty()) {
        RemoteWrite(effect.remote);
    }
    if (!effect.expansion.empty()) {
        WriteText(effect.expansion, remoteOnly);
    }
}

void WriteText(std::string_view text, bool remoteOnly) {
    text = text.substr(0, kMaxTextLength);
    for (size_t i = 0; i < text.size(); ++i) {
        // Asked before every character, so a caller who hangs up mid-text
        // gets none of the rest, on either side.
        if (!TermState.CarrierCheckOff && !CommCarrier()) {
            TermState.MustLeave = true;
            return;
        }
        const auto c = static_cast<uint8_t>(text[i]);
        if (IsIntroducer(c)) {
            if (++i == text.size()) {
                return;  // a lone introducer at the end writes nothing
            }
            const auto code = static_cast<uint8_t>(text[i]);
            if (code == kCodeIntroducer) {
                DoorSendByte(kCodeIntroducer);
                LocalWrite(kCodeIntroducer, remoteOnly);
            } else {
                ApplyColorCode(code, remoteOnly);
            }
        } else if (c == 10) {
            // The line feed of a CR LF: the CR already gave the new line.
        } else if (c == 13) {
            LocalWrite(13, remoteOnly);
            LocalWrite(10, remoteOnly);
            DoorSendByte(13);
            DoorSendByte(10);
        } else {
            DoorSendByte(c);
            LocalWrite(c, remoteOnly);
        }
    }
}

}  // namespace

void DoorWrite(std::string_view text) {
    WriteText(text, false);
}

void DoorWriteLn(std::string_view text) {
    // DoorWrite takes 255 characters of the joined text: a text of 255
    // gets no line end, one of 254 only the CR (which still ends the line).
    std::string joined(text.substr(0, kMaxTextLength));
    joined += "\r\n";
    DoorWrite(joined);
}

void DoorSendByte(uint8_t b) {
    if (!TermState.RemoteOff) {
        CommSendByte(b);
    }
}

void RemoteWrite(std::string_view text) {
    if (TermState.RemoteTextOff) {
        return;
    }
    WriteText(text, true);
}

void ResetOutputForTests() {
    SavedCursor = CursorPosition{0, 0};
    TermState.LocalEchoOff = false;
}
