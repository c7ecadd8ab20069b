// The one output path to the caller: WriteText walks display text character
// by character, writes it on the local console and hands the remote
// terminal's bytes to the comm driver a run at a time, and applies the
// translation of each colour code. Remote-only text (escape sequences) takes the same path with the
// local side left out, so it too stops on carrier loss.
#include "call/Output.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "call/Call.h"
#include "call/ColorCodes.h"
#include "call/Comm.h"
#include "call/CommSend.h"
#include "call/TermState.h"
#include "console/Console.h"

namespace {

constexpr size_t kMaxTextLength = 255;

bool IsIntroducer(uint8_t c) {
    return c == kCodeIntroducer || c == kCodeIntroducerAlt;
}

class Run;
bool WriteInto(Call& call, std::string_view text, bool remoteOnly, Run& run);

// A character the console shows in a cell, that is neither a code nor a
// control the console or the output path acts on.
bool IsPlain(uint8_t c) {
    return !IsIntroducer(c) && c != 13 && c != 10 && c != 7 && c != 8;
}

void LocalWrite(Call& call, uint8_t c, bool remoteOnly) {
    if (!remoteOnly && !call.term.LocalEchoOff) {
        call.console.WriteChar(c);
    }
}

void ApplyLocalAction(Call& call, LocalAction action, bool local) {
    switch (action) {
        case LocalAction::None:
            break;
        case LocalAction::ClearToEol:
            if (local) {
                call.console.ClearToEol();
            }
            break;
        case LocalAction::ClearWindow:
            if (local) {
                call.console.ClearWindow();
            }
            break;
        case LocalAction::SaveCursor:
            call.savedCursor = CursorPosition{static_cast<uint16_t>(call.console.CursorColumn()),
                                              static_cast<uint16_t>(call.console.CursorRow())};
            break;
        case LocalAction::RestoreCursor:
            if (local) {
                call.console.GotoXY(call.savedCursor.column, call.savedCursor.row);
            }
            break;
    }
}

// The caller's bytes of one text, handed on a run at a time: characters and
// the ANSI bytes and expansions of colour codes join the run, which goes to
// the link's queue in one piece at the end and where the queue has collected
// a screenful (which goes to the OS before the
// next byte, as byte by byte it would).
class Run {
  public:
    Run(Call& call, bool remote)
        : call_(call), remote_(remote), room_(CommRoomBeforeSend(call_.comm)) {}
    void Add(uint8_t b) {
        if (!remote_)
            return;
        if (length_ == room_) {
            Send();
            CommFlushOutput(call_.comm);
            room_ = CommRoomBeforeSend(call_.comm);
            changed_ = true;
        } else if (length_ == sizeof bytes_) {
            Send();
            room_ = CommRoomBeforeSend(call_.comm);
        }
        bytes_[length_++] = static_cast<char>(b);
    }
    void Add(std::string_view bytes) {
        if (!remote_)
            return;
        // Bytes that fit before the next send are copied at once.
        if (bytes.size() <= Fits()) {
            std::memcpy(bytes_ + length_, bytes.data(), bytes.size());
            length_ += bytes.size();
            return;
        }
        for (char b : bytes) Add(static_cast<uint8_t>(b));
    }
    // How many bytes the run takes before it has to send: adding that many
    // one at a time would send nothing.
    size_t Fits() const {
        if (!remote_)
            return SIZE_MAX;
        return std::min(room_, sizeof bytes_) - length_;
    }
    // Hands the run on; what is written next comes after it.
    void Send() {
        if (length_ > 0) {
            CommSend(call_, reinterpret_cast<const uint8_t*>(bytes_), length_);
            length_ = 0;
            changed_ = true;
        }
    }
    // Whether the carrier may have changed since the last look: only a send
    // learns of a hang-up (and the signals, which every wait sees).
    bool TakeChanged() {
        const bool changed = changed_;
        changed_ = false;
        return changed;
    }

  private:
    Call& call_;
    bool remote_;
    size_t room_;
    bool changed_ = true;
    size_t length_ = 0;
    char bytes_[4 * kMaxTextLength];  // a text's characters and its codes' bytes
};

bool CarrierGone(Call& call) {
    return !call.term.CarrierCheckOff && !CommCarrier(call.comm);
}

// Writes the character at `i` and the plain characters after it, up to the
// next control or code, in one piece, as far as the run takes them without
// sending; the index of the last one written.
size_t WritePlain(Call& call, std::string_view text, size_t i, bool remoteOnly, Run& run) {
    const auto c = static_cast<uint8_t>(text[i]);
    size_t end = i + 1;
    const size_t limit = std::min(text.size(), i + std::max<size_t>(run.Fits(), 1));
    while (end < limit && IsPlain(static_cast<uint8_t>(text[end]))) {
        ++end;
    }
    if (end - i == 1 || !IsPlain(c)) {
        run.Add(c);
        LocalWrite(call, c, remoteOnly);
        return i;
    }
    const std::string_view plain = text.substr(i, end - i);
    run.Add(plain);
    if (!remoteOnly && !call.term.LocalEchoOff) {
        call.console.WritePlain(plain);
    }
    return end - 1;
}

// False when the caller hung up: nothing more is written.
bool ApplyColorCode(Call& call, uint8_t code, bool remoteOnly, Run& run) {
    const ColorCodeEffect effect = TranslateColorCode(code, call.console.attribute);
    call.console.attribute = effect.attribute;
    ApplyLocalAction(call, effect.local, !remoteOnly && !call.term.LocalEchoOff);
    if (!effect.remote.empty() && !call.term.RemoteTextOff) {
        run.Add(effect.remote);
    }
    // A code's expansion (its own text) joins the same run.
    return effect.expansion.empty() || WriteInto(call, effect.expansion, remoteOnly, run);
}

// Walks one text into `run`; false when the caller hung up on the way.
bool WriteInto(Call& call, std::string_view text, bool remoteOnly, Run& run) {
    text = text.substr(0, kMaxTextLength);
    for (size_t i = 0; i < text.size(); ++i) {
        // A caller who hangs up mid-text gets none of the rest, on either
        // side. The carrier is known, not asked of the system, and it can
        // only have changed where something was sent.
        if (run.TakeChanged() && CarrierGone(call)) {
            run.Send();
            call.term.MustLeave = true;
            return false;
        }
        const auto c = static_cast<uint8_t>(text[i]);
        if (IsIntroducer(c)) {
            if (++i == text.size()) {
                break;  // a lone introducer at the end writes nothing
            }
            const auto code = static_cast<uint8_t>(text[i]);
            if (code == kCodeIntroducer) {
                run.Add(kCodeIntroducer);
                LocalWrite(call, kCodeIntroducer, remoteOnly);
            } else {
                if (!ApplyColorCode(call, code, remoteOnly, run)) {
                    return false;
                }
            }
        } else if (c == 10) {
            // The line feed of a CR LF: the CR already gave the new line.
        } else if (c == 13) {
            LocalWrite(call, 13, remoteOnly);
            LocalWrite(call, 10, remoteOnly);
            run.Add(13);
            run.Add(10);
        } else {
            i = WritePlain(call, text, i, remoteOnly, run);
        }
    }
    return true;
}

void WriteText(Call& call, std::string_view text, bool remoteOnly) {
    Run run(call, !call.term.RemoteOff);
    if (WriteInto(call, text, remoteOnly, run)) {
        run.Send();
    }
}

}  // namespace

void DoorWrite(Call& call, std::string_view text) {
    WriteText(call, text, false);
}

void DoorWriteLn(Call& call, std::string_view text) {
    // DoorWrite takes 255 characters of the joined text: a text of 255
    // gets no line end, one of 254 only the CR (which still ends the line).
    text = text.substr(0, kMaxTextLength);
    std::array<char, kMaxTextLength + 2> joined;
    std::copy(text.begin(), text.end(), joined.begin());
    joined[text.size()] = '\r';
    joined[text.size() + 1] = '\n';
    DoorWrite(call, std::string_view(joined.data(), text.size() + 2));
}

void DoorSendByte(Call& call, uint8_t b) {
    if (!call.term.RemoteOff) {
        CommSendByte(call, b);
    }
}

void RemoteWrite(Call& call, std::string_view text) {
    if (call.term.RemoteTextOff) {
        return;
    }
    WriteText(call, text, true);
}
