// The sysop's keys from the local keyboard: F1-F10 choose the status page,
// Alt-C opens a chat in which both sides type in their own colours. After
// the chat the caller's line is rebuilt, colours included, from the cells
// that the key wait captured.
#include "call/SysopKeys.h"

#include <array>
#include <string>

#include "call/Call.h"
#include "call/CallWait.h"
#include "call/ClockSeconds.h"
#include "call/Comm.h"
#include "call/DoorState.h"
#include "call/KeyWait.h"
#include "call/LineCapture.h"
#include "call/Output.h"
#include "call/StatusBar.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "os/CallLog.h"
#include "os/Clock.h"
#include "os/Signals.h"

namespace {

constexpr uint8_t kKeyF1 = 0x3B;
constexpr uint8_t kKeyF10 = 0x44;
constexpr uint8_t kKeyAltC = 0x2E;

constexpr uint8_t kSwallowed = 1;  // a character of value 1 is never shown
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEscape = 27;
constexpr int kWrapAfterColumn = 70;
constexpr int32_t kChatIdleSeconds = 600;

constexpr const char* kSysopColor = "~L";   // yellow
constexpr const char* kCallerColor = "~G";  // cyan

// The colour codes that give each foreground and background colour number:
// the inverse of the output path's code table.
constexpr std::array<char, 16> kForegroundCodes = {'A', 'E', 'C', 'G', 'B', 'F', 'D', 'H',
                                                   'I', 'M', 'K', 'O', 'J', 'N', 'L', 'P'};
constexpr std::array<char, 8> kBackgroundCodes = {'a', 'e', 'c', 'g', 'b', 'f', 'd', 'h'};

constexpr size_t kReplayCapacity = 255;

void WriteChar(Call& call, uint8_t c) {
    DoorWrite(call, std::string_view(reinterpret_cast<const char*>(&c), 1));
}

// A space past column 70 becomes the line break (and is then swallowed).
uint8_t WordWrap(Call& call, uint8_t c) {
    if (call.console.CursorColumn() > kWrapAfterColumn && c == ' ') {
        DoorWriteLn(call, "");
        return kSwallowed;
    }
    return c;
}

bool CallerGone(Call& call) {
    if (HangupSignalled())
        return true;
    return !call.term.CarrierCheckOff && !CommCarrier(call.comm);
}

// Milliseconds until the idle limit of a pass started at `start` runs out,
// that is until the first second more than 600 seconds after it.
int MsToIdleLimit(Call& call, int32_t start) {
    const int32_t wholeSeconds = start + kChatIdleSeconds - ClockSeconds(call.clock);
    if (wholeSeconds < 0)
        return 1;
    return static_cast<int>(wholeSeconds) * 1000 + call.clock.MsToNextSecond();
}

// Sleeps until either side has a key or the call must end; false when the
// chat ends the call (idle for ten minutes, or the caller gone).
bool WaitForChatKey(Call& call) {
    const int32_t start = ClockSeconds(call.clock);
    for (;;) {
        if (ClockSeconds(call.clock) - start > kChatIdleSeconds) {
            CallLogNoteEnd("inactivity (chat idle)");
            RaiseMustLeave(call);
            return false;
        }
        if (CallerGone(call)) {
            RaiseMustLeave(call);
            return false;
        }
        if (InputPending(call) || call.term.MustLeave)
            return true;
        SleepUntilInputOrTick(call, MsToIdleLimit(call, start));
    }
}

// The caller's next byte, shown in his colour.
void ShowCallersKey(Call& call, bool& sysopLast) {
    if (sysopLast)
        DoorWrite(call, kCallerColor);
    uint8_t c = CommReadByte(call.comm);
    sysopLast = false;
    c = WordWrap(call, c);
    if (c != kSwallowed)
        WriteChar(call, c);
    if (c == kBackspace)
        DoorWrite(call, " \b");
}

// The sysop's next key (each byte of an extended key counts), shown in his
// colour; whether it was Esc, which ends the chat.
bool ShowSysopsKey(Call& call, bool& sysopLast) {
    uint8_t c = call.console.ReadKey();
    if (!sysopLast)
        DoorWrite(call, kSysopColor);
    c = WordWrap(call, c);
    const bool quit = c == kEscape;
    if (!quit && c != kSwallowed)
        WriteChar(call, c);
    if (c == kBackspace)
        DoorWrite(call, " \b");
    sysopLast = true;
    return quit;
}

void AppendAttributeCodes(std::string& text, uint8_t attr) {
    text += '~';
    text += kForegroundCodes[attr & 0x0F];
    text += '~';
    text += kBackgroundCodes[(attr >> 4) & 0x07];
    if (attr & 0x80)
        text += "~6";
}

}  // namespace

void HandleSysopKey(Call& call) {
    if (!call.console.KeyPressed())
        return;
    const uint8_t code = call.console.ReadKey();
    const uint8_t previous = call.door.StatusPage;
    if (code >= kKeyF1 && code <= kKeyF10) {
        call.door.StatusPage = static_cast<uint8_t>(code - kKeyF1 + 1);
    } else if (code == kKeyAltC) {
        SysopChat(call);
        DoorWrite(call, CapturedLineText(call));
        call.door.ChatEnded = true;
    }
    if (PageEmpty(call, call.door.StatusPage))
        call.door.StatusPage = previous;
}

void SysopChat(Call& call) {
    DoorWriteLn(call, "");
    DoorWriteLn(call, "Surprise! You're in Chat with the Sysop!");
    DoorWrite(call, kSysopColor);
    bool sysopLast = false;
    bool quit = false;

    do {
        if (!WaitForChatKey(call))
            return;
        KeepCallUpToDate(call);  // a side that keeps keys pending never lets the chat sleep

        if (CommDataReady(call.comm) && !call.term.RemoteOff)
            ShowCallersKey(call, sysopLast);

        if (call.console.KeyPressed()) {
            quit = ShowSysopsKey(call, sysopLast);
            if (call.term.MustLeave)
                return;
        }
    } while (!call.term.MustLeave && !quit);

    DoorWriteLn(call, "");
    DoorWriteLn(call, "We now return you to your regularly scheduled Door.");
}

std::string CapturedLineText(Call& call) {
    std::string text;
    int previous = -1;
    for (int column = 1; column < call.capture.column; ++column) {
        const uint16_t cell = call.capture.cells[static_cast<size_t>(column - 1)];
        const uint8_t ch = static_cast<uint8_t>(cell & 0xFF);
        const uint8_t attr = static_cast<uint8_t>(cell >> 8);
        if (attr != previous)
            AppendAttributeCodes(text, attr);
        previous = attr;
        text += static_cast<char>(ch);
    }
    AppendAttributeCodes(text, call.capture.attr);
    if (text.size() > kReplayCapacity)
        text.resize(kReplayCapacity);
    return text;
}
