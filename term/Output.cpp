// The one output path to the caller: DoorWrite walks display text character
// by character, sends it to the remote terminal through the comm driver and
// writes it on the local console, and hands colour codes to ApplyColorCode.
#include "term/Output.h"

#include <string>

#include "door/DoorState.h"
#include "platform/Console.h"
#include "term/Comm.h"

CursorPosition SavedCursor{0, 0};

namespace {

constexpr size_t kMaxTextLength = 255;

bool IsIntroducer(uint8_t c) {
    return c == kCodeIntroducer || c == kCodeIntroducerAlt;
}

void LocalWrite(uint8_t c) {
    if (!DoorState.LocalEchoOff) {
        ConsoleWriteChar(c);
    }
}

}  // namespace

void DoorWrite(std::string_view text) {
    text = text.substr(0, kMaxTextLength);
    for (size_t i = 0; i < text.size(); ++i) {
        // Asked before every character, so a caller who hangs up mid-text
        // gets none of the rest, on either side.
        if (!DoorState.CarrierCheckOff && !CommCarrier()) {
            DoorState.MustLeave = true;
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
                LocalWrite(kCodeIntroducer);
            } else {
                ApplyColorCode(code);
            }
        } else if (c == 10) {
            // The line feed of a CR LF: the CR already gave the new line.
        } else if (c == 13) {
            LocalWrite(13);
            LocalWrite(10);
            DoorSendByte(13);
            DoorSendByte(10);
        } else {
            DoorSendByte(c);
            LocalWrite(c);
        }
    }
}

void DoorWriteLn(std::string_view text) {
    // DoorWrite takes 255 characters of the joined text: a text of 255
    // gets no line end, one of 254 only the CR (which still ends the line).
    std::string joined(text.substr(0, kMaxTextLength));
    joined += "\r\n";
    DoorWrite(joined);
}

void DoorSendByte(uint8_t b) {
    if (!DoorState.RemoteOff) {
        CommSendByte(b);
    }
}

// Escape sequences for the remote terminal travel through DoorWrite with the
// local echo off, so they too stop on carrier loss.
void RemoteWrite(std::string_view text) {
    if (DoorState.RemoteTextOff) {
        return;
    }
    const bool saved = DoorState.LocalEchoOff;
    DoorState.LocalEchoOff = true;
    DoorWrite(text);
    DoorState.LocalEchoOff = saved;
}

void ResetOutputForTests() {
    SavedCursor = CursorPosition{0, 0};
    DoorState.LocalEchoOff = false;
}
