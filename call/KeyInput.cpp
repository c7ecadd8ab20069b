// The key wait: one key of a prompt's set from either side, with the
// inactivity limit in clock minutes, the three warning bells, the carrier
// check, the local status bar and the hand-over of the sysop's keys. Also
// the sweep's spinner.
#include "call/KeyInput.h"

#include <algorithm>
#include <array>
#include <string>

#include "call/Comm.h"
#include "call/DoorState.h"
#include "call/KeyWait.h"
#include "call/LineCapture.h"
#include "call/LocalConsole.h"
#include "call/Output.h"
#include "call/StatusBar.h"
#include "call/SysopKeys.h"
#include "call/TermState.h"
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

Deadline ArmDeadline() {
    int deadline = ClockNow().minute + DoorState.InactivityMinutes;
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
bool CallerGone() {
    if (HangupSignalled())
        return true;
    return !TermState.CarrierCheckOff && !CommCarrier();
}

// What the minute brings a key wait: the end of the call at the deadline,
// three bells once at the warning; and the end once the caller is gone.
void WatchTheMinute(int minute, const Deadline& deadline, bool& warned) {
    if (minute == deadline.minute) {
        DoorWriteLn("~C~6You fell asleep!~7");
        CallLogNoteEnd("inactivity");
        TermState.MustLeave = true;
    }
    if (minute == deadline.warning && !warned) {
        for (int i = 0; i < 3; ++i) DoorSendByte(kBell);
        warned = true;
    }
    if (CallerGone())
        TermState.MustLeave = true;
}

bool InAllowedSet(std::string_view allowed, uint8_t key) {
    return allowed.find(static_cast<char>(key)) != std::string_view::npos;
}

}  // namespace

void DoorGetKey(std::string_view allowed) {
    CaptureLine();
    DoorState.ChatEnded = false;
    DoorState.LastKey = kNoKeyYet;
    bool warned = false;
    Deadline deadline = ArmDeadline();
    DrawStatusBar();

    for (;;) {
        const LocalDateTime now = ClockNow();
        WatchTheMinute(now.minute, deadline, warned);

        if (!TermState.MustLeave && !InputPending()) {
            // Nothing to read: sleep until input arrives or the next minute
            // begins, the first moment at which the clock can matter again.
            SleepUntilInputOrTick(MsToNextMinute(now));
            continue;
        }

        if (!TermState.MustLeave && InputPending()) {
            const bool local = LocalConsole.KeyPressed();
            DoorState.LastKey = WaitForKey();
            // Ctrl-P from the local keyboard is never delivered.
            if (local && DoorState.LastKey == kCtrlP)
                DoorState.LastKey = kNoKeyYet;
        }

        if (DoorState.LastKey == kSysopKey) {
            HandleSysopKey();
            DrawStatusBar();
            deadline = ArmDeadline();  // warned keeps its value
            DoorState.LastKey = kSysopKey;
        }

        if (InAllowedSet(allowed, DoorState.LastKey) || TermState.MustLeave ||
            DoorState.ChatEnded) {
            return;
        }
    }
}

void SpinnerStep() {
    const std::string& chars = DoorState.SpinnerChars;
    if (chars.empty())
        return;
    if (DoorState.SpinnerIndex < 1 || DoorState.SpinnerIndex > chars.size()) {
        DoorState.SpinnerIndex = 1;
    }
    std::string text(1, chars[DoorState.SpinnerIndex - 1]);
    text += '\b';
    DoorWrite(text);
    ++DoorState.SpinnerIndex;
    if (DoorState.SpinnerIndex > chars.size())
        DoorState.SpinnerIndex = 1;
}
