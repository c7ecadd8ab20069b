// A clock for tests: a count of milliseconds on the local calendar that only
// moves when the program sleeps or the test moves it. A wait looks at the
// descriptors without sleeping; when none is ready the time moves on by the
// wait's timeout at once (a second for a wait without one, so that a test
// never hangs) and the sleep hook runs, so that a test can feed input at a
// given moment and minutes pass in milliseconds.
#pragma once

#include <functional>

#include "os/Clock.h"

class FakeClock final : public Clock {
  public:
    explicit FakeClock(const LocalDateTime& start);
    // At 1 January 2026, 00:00; a test sets the time it needs.
    FakeClock();

    LocalDateTime Now() override;
    int64_t MonotonicMs() override;
    int MsToNextSecond() override;
    bool Wait(const std::vector<int>& fds, const std::vector<int>& writeFds, int timeoutMs,
              std::vector<int>* ready) override;
    void SleepMs(int ms) override;
    void WaitedOutsideMs(int ms) override;
    // The shared lock's blocked wait looks around every 20 ms of real time,
    // each look counting as a whole tick of this clock: a lock test's
    // seconds pass in a fraction of one, and a lock held for a moment by
    // another process is still waited for over several looks.
    long RealTickMs(long tickMs) const override;

    // Starts again at `when`, as a clock made then would (the monotonic
    // reading too).
    void Set(const LocalDateTime& when);
    // Moves both the date and time and the monotonic reading.
    void AdvanceMs(int64_t ms);
    // Sets the date and time `ms` forward (or back, when negative) as a
    // sysop setting the system clock would: the monotonic reading stays.
    void JumpMs(int64_t ms);
    // Called after every sleep, with the time moved on (a copy runs, so
    // that a hook may replace itself).
    void SetSleepHook(std::function<void()> hook);

  private:
    void Slept(int64_t ms);

    // Any start will do; far from zero, so that no difference of two
    // readings ever comes near a sentinel.
    static constexpr int64_t kMonotonicStartMs = int64_t{1} << 32;

    int64_t ms_ = 0;  // milliseconds since 1970-01-01 00:00:00 on the local calendar
    int64_t monotonicMs_ = kMonotonicStartMs;
    std::function<void()> sleepHook_;
};
