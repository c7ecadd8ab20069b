// The clock a call reads the time from and sleeps on: every read of the
// local date and time, every timeout and every sleep goes through one. The
// program runs on the system's clock (os/SystemClock.h), which its entry
// makes and hands down; tests hand in a fake one (os/FakeClock.h) that they
// set and that moves on when the program sleeps, so minutes pass in
// milliseconds.
#pragma once

#include <cstdint>
#include <vector>

struct LocalDateTime {
    int year;        // e.g. 2026
    int month;       // 1..12
    int day;         // 1..31
    int hour;        // 0..23
    int minute;      // 0..59
    int second;      // 0..59
    int hundredths;  // 0..99
};

// Whole seconds from 1970-01-01 00:00:00 to `t`, both on the local calendar
// (no time zone): the span between two readings, in seconds.
int64_t SecondsSince1970(const LocalDateTime& t);
// The date and time `ms` milliseconds after 1970-01-01 00:00:00 on the
// local calendar.
LocalDateTime LocalDateTimeOfMs(int64_t ms);

class Clock {
  public:
    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    Clock(Clock&&) = delete;
    Clock& operator=(Clock&&) = delete;
    virtual ~Clock() = default;

    // Date and time of one instant.
    virtual LocalDateTime Now() = 0;
    // Milliseconds of a clock that only ever moves forward at the pace of
    // real time: setting the system clock or a change of daylight saving
    // time does not move it. Every timeout of the call is measured on it;
    // only differences between two readings mean anything.
    virtual int64_t MonotonicMs() = 0;
    // Milliseconds until the next whole second of Now() (at least 1).
    virtual int MsToNextSecond() = 0;
    // Sleeps until one of `fds` is readable (or has hung up), one of
    // `writeFds` has room (-1 entries of both are left out) or `timeoutMs`
    // passes (-1: no limit). True when a descriptor is ready; with `ready`,
    // the ones found ready are added to it. A hang-up signal ends the sleep
    // at once and counts as ready.
    virtual bool Wait(const std::vector<int>& fds, const std::vector<int>& writeFds, int timeoutMs,
                      std::vector<int>* ready) = 0;
    virtual void SleepMs(int ms) = 0;
    // A wait that blocked outside the clock for about `ms` (the shared
    // lock's wait, between two looks): a fake clock moves on by that much.
    virtual void WaitedOutsideMs(int ms) = 0;
    // How long, in real time, a wait that blocks outside the clock (the
    // shared lock's) blocks before it looks around again, for a tick of
    // `tickMs` on this clock.
    virtual long RealTickMs(long tickMs) const { return tickMs; }

    bool WaitReadable(const std::vector<int>& fds, int timeoutMs,
                      std::vector<int>* ready = nullptr) {
        return Wait(fds, {}, timeoutMs, ready);
    }
};

// Polls `fds` for input and `writeFds` for room for up to `timeoutMs` (0:
// looks without sleeping, -1: no limit), whatever the clock: true when one
// is ready, has hung up or failed (those are added to `ready` when given),
// or when a hang-up signal came.
bool PollDescriptors(const std::vector<int>& fds, const std::vector<int>& writeFds, int timeoutMs,
                     std::vector<int>* ready = nullptr);
