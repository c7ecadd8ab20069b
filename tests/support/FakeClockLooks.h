// The fake clock for the tests of a bounded wait: each look of the wait
// (each time it sleeps or waits outside the clock) is counted, can
// bring the monotonic reading to a chosen point and can tell the test, so a
// wait of seconds is seen at its edges in a few of its own looks instead of
// being sat through.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "os/FakeClock.h"
#include "os/ProcessClock.h"

class FakeClockLooks {
  public:
    explicit FakeClockLooks(const LocalDateTime& start = {2026, 5, 4, 12, 0, 0, 0})
        : clock(start), processClock_(clock) {
        start_ = clock.MonotonicMs();
        clock.SetSleepHook([this] {
            ++looks_;
            const auto at = readings_.find(looks_);
            if (at != readings_.end() && elapsedMs() < at->second)
                clock.AdvanceMs(at->second - elapsedMs());
            if (onLook_)
                onLook_(looks_);
        });
    }
    ~FakeClockLooks() { clock.SetSleepHook(nullptr); }
    FakeClockLooks(const FakeClockLooks&) = delete;
    FakeClockLooks& operator=(const FakeClockLooks&) = delete;

    // At look `look`, the reading is moved on to `elapsedMs` after the start
    // (where it is not there yet).
    void At(int look, int64_t elapsedMs) { readings_[look] = elapsedMs; }
    // Called at every look, after the reading has moved, with its number.
    void OnLook(std::function<void(int)> onLook) { onLook_ = std::move(onLook); }

    int looks() const { return looks_; }
    // Milliseconds of the monotonic reading since the start.
    int64_t elapsedMs() { return clock.MonotonicMs() - start_; }

    // The clock of the test's length, the process clock too (the lock's
    // wait and the call log run on it).
    FakeClock clock;

  private:
    ProcessClockScope processClock_;
    int64_t start_ = 0;
    int looks_ = 0;
    std::map<int, int64_t> readings_;
    std::function<void(int)> onLook_;
};
