// The one clock source: every read of the local date and time and every
// sleep goes through it. Tests replace it with a fake clock that they set and
// that advances when the program sleeps, so minutes pass in milliseconds.
#pragma once

#include <cstdint>
#include <functional>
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

// Date and time of one instant.
LocalDateTime ClockNow();
// Milliseconds of a clock that only ever moves forward at the pace of real
// time: setting the system clock or a change of daylight saving time does
// not move it. Every timeout of the call is measured on it; only
// differences between two readings mean anything.
int64_t ClockMonotonicMs();

// Whole seconds from 1970-01-01 00:00:00 to `t`, both on the local calendar
// (no time zone): the span between two readings, in seconds.
int64_t SecondsSince1970(const LocalDateTime& t);

// Sleeps until one of `fds` is readable (or has hung up) or `timeoutMs`
// passes (-1: no limit). Returns true when a descriptor is ready. With the
// fake clock, descriptors are only tested, and when none is ready the fake
// time moves on by timeoutMs at once (then the sleep hook runs). With
// `ready`, the descriptors found ready are added to it.
bool ClockWaitReadable(const std::vector<int>& fds, int timeoutMs,
                       std::vector<int>* ready = nullptr);
// The same, also ending when `writeFd` (if not -1) has room to write.
bool ClockWaitReadableOrWritable(const std::vector<int>& fds, int writeFd, int timeoutMs,
                                 std::vector<int>* ready = nullptr);
// The same with any number of descriptors to write to (-1 entries are left out).
bool ClockWaitReadableOrWritable(const std::vector<int>& fds, const std::vector<int>& writeFds,
                                 int timeoutMs, std::vector<int>* ready = nullptr);
// Looks at the descriptors without sleeping (and, with the fake clock,
// without moving it or running the sleep hook): true when one is ready.
bool ClockPollNow(const std::vector<int>& fds, const std::vector<int>& writeFds,
                  std::vector<int>* ready = nullptr);
void ClockSleepMs(int ms);
// A wait that blocked outside the clock source for about `ms` (the shared
// lock's wait, between two looks): with the fake clock, the fake time moves
// on by that much and the sleep hook runs; nothing with the real one.
void ClockWaitedOutsideMs(int ms);

// Milliseconds until the next whole second of the clock (at least 1).
int ClockMsToNextSecond();

// Fake clock for tests.
void UseFakeClock(const LocalDateTime& start);
void UseRealClock();
bool FakeClockActive();
// Moves both the fake date and time and the fake monotonic reading.
void FakeClockAdvanceMs(int64_t ms);
// Sets the fake date and time `ms` forward (or back, when negative) as a
// sysop setting the system clock would: the monotonic reading stays.
void FakeClockJumpMs(int64_t ms);
// Called after every fake sleep, with the fake time moved on: lets a test
// feed input at a given moment.
void SetFakeClockSleepHook(std::function<void()> hook);
