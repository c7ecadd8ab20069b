// The wait for the next key from either side. Waiting sleeps in the one
// wait of the call until something may have happened or the next moment the
// wait's time limit could run out, so an idle node costs no CPU.
#include "call/KeyWait.h"

#include "call/Call.h"
#include "call/ClockSeconds.h"
#include "call/Comm.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "os/CallLog.h"
#include "os/Clock.h"
#include "os/Signals.h"

namespace {

// A key wait gives up after this many seconds without a key.
constexpr int32_t kWaitLimitSeconds = 300;

// Difference of two readings, correct across the wrap of the 32-bit count.
int32_t SecondsBetween(int32_t from, int32_t to) {
    return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

// Milliseconds from `now` to the first moment the wait's limit can be
// exceeded, `waited` seconds into it: the start of second start + limit + 1.
// The hundredths are cut, so the wake-up is never early.
int MsToWaitLimit(int32_t waited, const LocalDateTime& now) {
    int32_t wholeSecondsLeft = kWaitLimitSeconds - waited;
    if (wholeSecondsLeft < 0 || wholeSecondsLeft > kWaitLimitSeconds) {
        wholeSecondsLeft = kWaitLimitSeconds;  // the clock was set back
    }
    return wholeSecondsLeft * 1000 + (100 - now.hundredths) * 10;
}

}  // namespace

void RaiseMustLeave(Call& call) {
    call.term.MustLeave = true;
}

bool InputPending(Call& call) {
    return (!call.term.RemoteOff && CommCarrier(call.comm) && CommDataReady(call.comm)) ||
           call.console.KeyPressed();
}

uint8_t WaitForKey(Call& call) {
    const int32_t start = ClockSeconds(call.clock);
    for (;;) {
        // A caller who keeps keys pending never lets this wait sleep: the
        // console, the monitors and his output are kept up to date anyway.
        KeepCallUpToDate(call);
        const LocalDateTime now = call.clock.Now();
        const int32_t waited = SecondsBetween(start, ClockSecondsOf(now));
        if (waited > kWaitLimitSeconds) {
            CallLogNoteEnd("inactivity (key wait)");
            RaiseMustLeave(call);
            return 0;
        }
        if (!call.term.CarrierCheckOff && !CommCarrier(call.comm)) {
            RaiseMustLeave(call);
            return 0;
        }
        // The BBS ending the node (SIGTERM) or the line hanging up (SIGHUP)
        // must end the call even on the local console, where the carrier is
        // not watched.
        if (HangupSignalled()) {
            RaiseMustLeave(call);
        }
        if (!InputPending(call) && !call.term.MustLeave) {
            // Sleep until input, or until the limit can be exceeded.
            SleepUntilInputOrTick(call, MsToWaitLimit(waited, now));
            continue;
        }
        uint8_t ch = 0;
        if (!call.term.RemoteOff && CommDataReady(call.comm)) {
            ch = CommReadByte(call.comm);
        }
        bool got = ch != 0;  // a NUL from the caller is no key
        if (call.console.KeyPressed()) {
            ch = call.console.ReadKey();  // the local key wins; a remote byte is dropped
            got = true;
            if (call.term.MustLeave) {
                return 0;
            }
        }
        if (call.term.MustLeave || got) {
            return ch;
        }
    }
}
