// The key wait: one key of a prompt's set from either side, with the
// inactivity limit in clock minutes, the three warning bells, the carrier
// check, the local status bar and the hand-over of the sysop's keys. Also
// the sweep's spinner.
#include "call/KeyInput.h"

#include <algorithm>
#include <array>
#include <string>

#include "call/Call.h"
#include "call/Comm.h"
#include "call/DoorState.h"
#include "call/KeyWait.h"
#include "call/LineCapture.h"
#include "call/Output.h"
#include "call/StatusBar.h"
#include "call/SysopKeys.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "os/CallLog.h"
#include "os/Clock.h"
#include "os/Signals.h"

namespace {

constexpr uint8_t kNoKeyYet = 1;
constexpr uint8_t kSysopKey = 0;
constexpr uint8_t kCtrlP = 16;
constexpr uint8_t kBell = 7;

// The minute of the hour at which the wait gives up, and the one before it
// at which the caller is warned.
struct Deadline {
    int minute;
    int warning;
};

Deadline ArmDeadline(Call& call) {
    int deadline = call.clock.Now().minute + call.door.InactivityMinutes;
    if (deadline >= 60)
        deadline -= 60;
    return {deadline, deadline == 0 ? 59 : deadline - 1};
}

// Milliseconds from `now` to the start of the next minute of the local time:
// the next moment at which the deadline or the warning can come due. Taken
// from the same reading as the minute test, so that a minute boundary that
// passes between two readings can never be slept through.
int MsToNextMinute(const LocalDateTime& now) {
    const int ms = (59 - now.second) * 1000 + (100 - now.hundredths) * 10;
    return std::max(ms, 1);
}

// The call must end: carrier gone (unless ignored), or the BBS ended the
// node, which ends the call even when carrier is ignored.
bool CallerGone(Call& call) {
    if (HangupSignalled())
        return true;
    return !call.term.CarrierCheckOff && !CommCarrier(call.comm);
}

// What the minute brings a key wait: the end of the call at the deadline,
// three bells once at the warning; and the end once the caller is gone.
void WatchTheMinute(Call& call, int minute, const Deadline& deadline, bool& warned) {
    if (minute == deadline.minute) {
        DoorWriteLn(call, "~C~6You fell asleep!~7");
        CallLogNoteEnd("inactivity");
        call.term.MustLeave = true;
    }
    if (minute == deadline.warning && !warned) {
        for (int i = 0; i < 3; ++i) DoorSendByte(call, kBell);
        warned = true;
    }
    if (CallerGone(call))
        call.term.MustLeave = true;
}

bool InAllowedSet(std::string_view allowed, uint8_t key) {
    return allowed.find(static_cast<char>(key)) != std::string_view::npos;
}

}  // namespace

void DoorGetKey(Call& call, std::string_view allowed) {
    CaptureLine(call);
    call.door.ChatEnded = false;
    call.door.LastKey = kNoKeyYet;
    bool warned = false;
    Deadline deadline = ArmDeadline(call);
    DrawStatusBar(call);

    for (;;) {
        const LocalDateTime now = call.clock.Now();
        WatchTheMinute(call, now.minute, deadline, warned);

        if (!call.term.MustLeave && !InputPending(call)) {
            // Nothing to read: sleep until input arrives or the next minute
            // begins, the first moment at which the clock can matter again.
            SleepUntilInputOrTick(call, MsToNextMinute(now));
            continue;
        }

        if (!call.term.MustLeave && InputPending(call)) {
            const bool local = call.console.KeyPressed();
            call.door.LastKey = WaitForKey(call);
            // Ctrl-P from the local keyboard is never delivered.
            if (local && call.door.LastKey == kCtrlP)
                call.door.LastKey = kNoKeyYet;
        }

        if (call.door.LastKey == kSysopKey) {
            HandleSysopKey(call);
            DrawStatusBar(call);
            deadline = ArmDeadline(call);  // warned keeps its value
            call.door.LastKey = kSysopKey;
        }

        if (InAllowedSet(allowed, call.door.LastKey) || call.term.MustLeave ||
            call.door.ChatEnded) {
            return;
        }
    }
}

void SpinnerStep(Call& call) {
    const std::string& chars = call.door.SpinnerChars;
    if (chars.empty())
        return;
    if (call.door.SpinnerIndex < 1 || call.door.SpinnerIndex > chars.size()) {
        call.door.SpinnerIndex = 1;
    }
    std::string text(1, chars[call.door.SpinnerIndex - 1]);
    text += '\b';
    DoorWrite(call, text);
    ++call.door.SpinnerIndex;
    if (call.door.SpinnerIndex > chars.size())
        call.door.SpinnerIndex = 1;
}
