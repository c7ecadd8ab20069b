// The clock in whole seconds, the day number, and the wait for the next key
// from either side. Waiting sleeps in poll() on the link and the local
// keyboard until something may have happened or the next moment the wait's
// time limit could run out, so an idle node costs no CPU.
#include <vector>

#include "door/DoorState.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Signals.h"
#include "term/Clock.h"
#include "term/Comm.h"

namespace {

// A key wait gives up after this many seconds without a key.
constexpr int32_t kWaitLimitSeconds = 300;

int32_t SecondsOfDay(const LocalDateTime& t) {
    return t.hour * 3600 + t.minute * 60 + t.second;
}

// Date and time of one reading, so that a reading at midnight is never a
// day late.
int32_t SecondsOf(const LocalDateTime& t) {
    const int64_t s =
        int64_t{DayNumber(static_cast<uint16_t>(t.year), static_cast<uint16_t>(t.month),
                          static_cast<uint16_t>(t.day))} *
            86400 +
        SecondsOfDay(t);
    return static_cast<int32_t>(s);  // wraps like the 32-bit count it is
}

// Difference of two readings, correct across the wrap of the 32-bit count.
int32_t SecondsBetween(int32_t from, int32_t to) {
    return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

}  // namespace

int32_t ClockSeconds() {
    return SecondsOf(ClockNow());
}

int32_t SecondsSinceMidnight() {
    return SecondsOfDay(ClockNow());
}

// 1970-01-01 is day 1; every year divisible by 4 is a leap year (centuries
// are not special). February's length follows the year asked about, so that
// every date has its own number.
int32_t DayNumber(uint16_t year, uint16_t month, uint16_t day) {
    if (year < 1970) {
        return 0;
    }
    const bool leap = year % 4 == 0;
    const uint16_t monthLengths[12] = {
        31, static_cast<uint16_t>(leap ? 29 : 28), 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years 1970 .. year-1, and the leap years among them.
    const int32_t years = year - 1970;
    const int32_t leapYears = (year - 1) / 4 - 1969 / 4;
    int32_t days = years * 365 + leapYears;
    for (int m = 1; m < month && m <= 12; ++m) {
        days += monthLengths[m - 1];
    }
    return days + day;
}

void RaiseMustLeave() {
    DoorState.MustLeave = true;
}

bool InputPending() {
    return (!DoorState.RemoteOff && CommCarrier() && CommDataReady()) || ConsoleKeyPressed();
}

void SleepUntilInputOrTick(int maxMs) {
    CommFlushOutput();
    ConsoleRefresh();
    int timeout = maxMs;
    const int escMs = ConsoleKeyTimeoutMs();
    if (escMs >= 0 && (timeout < 0 || escMs < timeout)) {
        timeout = escMs;
    }
    std::vector<int> fds;
    // With the remote side off its bytes are never read, so its descriptor
    // would wake every sleep at once.
    if (!DoorState.RemoteOff) {
        fds.push_back(CommInputFd());
    }
    fds.push_back(ConsoleInputFd());
    ClockWaitReadable(fds, timeout);
}

uint8_t WaitForKey() {
    const int32_t start = ClockSeconds();
    for (;;) {
        const LocalDateTime now = ClockNow();
        const int32_t waited = SecondsBetween(start, SecondsOf(now));
        if (waited > kWaitLimitSeconds) {
            RaiseMustLeave();
            return 0;
        }
        if (!DoorState.CarrierCheckOff && !CommCarrier()) {
            RaiseMustLeave();
            return 0;
        }
        // The BBS ending the node (SIGTERM) or the line hanging up (SIGHUP)
        // must end the call even on the local console, where the carrier is
        // not watched.
        if (HangupSignalled()) {
            RaiseMustLeave();
        }
        if (!InputPending() && !DoorState.MustLeave) {
            // Sleep until input, or until the first moment the limit above
            // can be exceeded: the start of second start + limit + 1. The
            // hundredths are cut, so the wake-up is never early.
            int32_t wholeSecondsLeft = kWaitLimitSeconds - waited;
            if (wholeSecondsLeft < 0 || wholeSecondsLeft > kWaitLimitSeconds) {
                wholeSecondsLeft = kWaitLimitSeconds;  // the clock was set back
            }
            const int msLeft = wholeSecondsLeft * 1000 + (100 - now.hundredths) * 10;
            SleepUntilInputOrTick(msLeft);
            continue;
        }
        uint8_t ch = 0;
        if (!DoorState.RemoteOff && CommDataReady()) {
            ch = CommReadByte();
        }
        bool got = ch != 0;  // a NUL from the caller is no key
        if (ConsoleKeyPressed()) {
            ch = ConsoleReadKey();  // the local key wins; a remote byte is dropped
            got = true;
            if (DoorState.MustLeave) {
                return 0;
            }
        }
        if (DoorState.MustLeave || got) {
            return ch;
        }
    }
}
