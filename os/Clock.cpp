// The clock source. The real clock reads CLOCK_REALTIME once and breaks that
// one instant into the local date and time, so a reading at midnight never
// mixes two days. The fake clock is a count of milliseconds on the local
// calendar that only moves when the program sleeps or a test moves it.
#include "os/Clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <utility>

#include "os/Signals.h"

namespace {

// Process-wide: the clock source every read of the time and every sleep of
// the process goes through, and the fake that tests switch it to.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
bool fakeActive = false;
int64_t fakeMs = 0;  // milliseconds since 1970-01-01 00:00:00 on the local calendar
// The fake monotonic reading: moved by sleeps and FakeClockAdvanceMs, never
// by a jump of the date and time.
int64_t fakeMonotonicMs = 0;
std::function<void()> sleepHook;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// The step a fake wait without a limit takes, so that a test never hangs.
constexpr int64_t kFakeUnlimitedStepMs = 1000;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

LocalDateTime FakeNow() {
    const int64_t days = FloorDiv(fakeMs, 86400000);
    const int64_t msOfDay = fakeMs - days * 86400000;
    LocalDateTime t{};
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(msOfDay / 3600000);
    t.minute = static_cast<int>(msOfDay / 60000 % 60);
    t.second = static_cast<int>(msOfDay / 1000 % 60);
    t.hundredths = static_cast<int>(msOfDay % 1000 / 10);
    return t;
}

void RunSleepHook() {
    if (sleepHook) {
        // A copy, so that a hook may replace itself.
        std::function<void()> hook = sleepHook;
        hook();
    }
}

// Polls `fds` for input and `writeFds` for room; true when one is readable
// (or has room), has hung up or failed (those are added to `ready` when
// given). A hang-up signal counts as ready so that the caller looks at the
// carrier again: its handler writes to a pipe that is polled too, so one that
// arrives between the look at its flag and the sleep still ends the sleep at
// once, without a change of the signal mask around every wait.
bool PollFds(const std::vector<int>& fds, const std::vector<int>& writeFds, int timeoutMs,
             std::vector<int>* ready) {
    std::vector<pollfd> p;
    p.reserve(fds.size() + writeFds.size() + 1);
    for (int fd : fds) {
        if (fd >= 0) {
            p.push_back(pollfd{fd, POLLIN, 0});
        }
    }
    for (int fd : writeFds) {
        if (fd >= 0) {
            p.push_back(pollfd{fd, POLLOUT, 0});
        }
    }
    const int wake = HangupWakeFd();
    if (wake >= 0) {
        p.push_back(pollfd{wake, POLLIN, 0});
    }
    if (HangupSignalled()) {
        return true;
    }
    const int n = poll(p.data(), p.size(), timeoutMs < 0 ? -1 : timeoutMs);
    if (n < 0) {
        return errno == EINTR;
    }
    if (wake >= 0 && (p.back().revents & POLLIN) != 0) {
        if (HangupSignalled()) {
            return true;
        }
        DrainHangupWake();  // a signal of a forked child that shares the pipe
    }
    bool any = false;
    const size_t own = p.size() - (wake >= 0 ? 1 : 0);
    for (size_t i = 0; i < own; ++i) {
        const pollfd& q = p[i];
        if (q.revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)) {
            any = true;
            if (ready == nullptr) {
                break;
            }
            ready->push_back(q.fd);
        }
    }
    return any;
}

}  // namespace

LocalDateTime ClockNow() {
    if (fakeActive) {
        return FakeNow();
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The local date and time of a second are worked out once: the key wait
    // reads the clock several times for every key.
    static time_t lastSecond = -1;
    static tm local{};
    if (ts.tv_sec != lastSecond) {
        localtime_r(&ts.tv_sec, &local);
        lastSecond = ts.tv_sec;
    }
    return LocalDateTime{local.tm_year + 1900,
                         local.tm_mon + 1,
                         local.tm_mday,
                         local.tm_hour,
                         local.tm_min,
                         local.tm_sec,
                         static_cast<int>(ts.tv_nsec / 10000000)};
}

int64_t ClockMonotonicMs() {
    if (fakeActive) {
        return fakeMonotonicMs;
    }
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

bool ClockWaitReadable(const std::vector<int>& fds, int timeoutMs, std::vector<int>* ready) {
    return ClockWaitReadableOrWritable(fds, -1, timeoutMs, ready);
}

bool ClockWaitReadableOrWritable(const std::vector<int>& fds, int writeFd, int timeoutMs,
                                 std::vector<int>* ready) {
    if (writeFd < 0) {
        return ClockWaitReadableOrWritable(fds, std::vector<int>{}, timeoutMs, ready);
    }
    return ClockWaitReadableOrWritable(fds, std::vector<int>{writeFd}, timeoutMs, ready);
}

bool ClockWaitReadableOrWritable(const std::vector<int>& fds, const std::vector<int>& writeFds,
                                 int timeoutMs, std::vector<int>* ready) {
    if (!fakeActive) {
        return PollFds(fds, writeFds, timeoutMs, ready);
    }
    if (PollFds(fds, writeFds, 0, ready)) {
        return true;
    }
    FakeClockAdvanceMs(timeoutMs < 0 ? kFakeUnlimitedStepMs : timeoutMs);
    RunSleepHook();
    return PollFds(fds, writeFds, 0, ready);
}

bool ClockPollNow(const std::vector<int>& fds, const std::vector<int>& writeFds,
                  std::vector<int>* ready) {
    return PollFds(fds, writeFds, 0, ready);
}

void ClockSleepMs(int ms) {
    if (ms < 0) {
        ms = 0;
    }
    if (fakeActive) {
        FakeClockAdvanceMs(ms);
        RunSleepHook();
        return;
    }
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends the pause early; the caller's loop looks at the carrier.
    nanosleep(&left, &left);
}

void ClockWaitedOutsideMs(int ms) {
    if (fakeActive) {
        FakeClockAdvanceMs(ms);
        RunSleepHook();
    }
}

int ClockMsToNextSecond() {
    int64_t msIntoSecond = 0;
    if (fakeActive) {
        msIntoSecond = fakeMs - FloorDiv(fakeMs, 1000) * 1000;
    } else {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        msIntoSecond = ts.tv_nsec / 1000000;
    }
    const int left = static_cast<int>(1000 - msIntoSecond);
    return left < 1 ? 1 : left;
}

int64_t SecondsSince1970(const LocalDateTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + int64_t{t.hour} * 3600 +
           int64_t{t.minute} * 60 + t.second;
}

void UseFakeClock(const LocalDateTime& start) {
    fakeActive = true;
    fakeMs = SecondsSince1970(start) * 1000 + int64_t{start.hundredths} * 10;
    // Any start will do; far from zero, so that no difference of two
    // readings ever comes near a sentinel.
    fakeMonotonicMs = int64_t{1} << 32;
}

void UseRealClock() {
    fakeActive = false;
    sleepHook = nullptr;
}

bool FakeClockActive() {
    return fakeActive;
}

void FakeClockAdvanceMs(int64_t ms) {
    fakeMs += ms;
    fakeMonotonicMs += ms;
}

void FakeClockJumpMs(int64_t ms) {
    fakeMs += ms;
}

void SetFakeClockSleepHook(std::function<void()> hook) {
    sleepHook = std::move(hook);
}
