// The system's clock. Now reads CLOCK_REALTIME once and breaks that one
// instant into the local date and time, so a reading at midnight never
// mixes two days.
#include "os/SystemClock.h"

#include <time.h>

LocalDateTime SystemClock::Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec != lastSecond_) {
        localtime_r(&ts.tv_sec, &local_);
        lastSecond_ = ts.tv_sec;
    }
    return LocalDateTime{local_.tm_year + 1900,
                         local_.tm_mon + 1,
                         local_.tm_mday,
                         local_.tm_hour,
                         local_.tm_min,
                         local_.tm_sec,
                         static_cast<int>(ts.tv_nsec / 10000000)};
}

int64_t SystemClock::MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

int SystemClock::MsToNextSecond() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const int left = static_cast<int>(1000 - ts.tv_nsec / 1000000);
    return left < 1 ? 1 : left;
}

bool SystemClock::Wait(const std::vector<int>& fds, const std::vector<int>& writeFds, int timeoutMs,
                       std::vector<int>* ready) {
    return PollDescriptors(fds, writeFds, timeoutMs, ready);
}

void SystemClock::SleepMs(int ms) {
    if (ms < 0) {
        ms = 0;
    }
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends the pause early; the caller's loop looks at the carrier.
    nanosleep(&left, &left);
}

void SystemClock::WaitedOutsideMs(int /*ms*/) {
    // The time went by on its own.
}
