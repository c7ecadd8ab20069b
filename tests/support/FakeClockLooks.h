// The fake clock for the tests of a bounded wait: each look of the wait
// (each time it sleeps or waits outside the clock source) is counted, can
// bring the monotonic reading to a chosen point and can tell the test, so a
// wait of seconds is seen at its edges in a few of its own looks instead of
// being sat through.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "os/Clock.h"

class FakeClockLooks {
  public:
    explicit FakeClockLooks(const LocalDateTime& start = {2026, 5, 4, 12, 0, 0, 0}) {
        UseFakeClock(start);
        start_ = ClockMonotonicMs();
        SetFakeClockSleepHook([this] {
            ++looks_;
            const auto at = readings_.find(looks_);
            if (at != readings_.end() && elapsedMs() < at->second)
                FakeClockAdvanceMs(at->second - elapsedMs());
            if (onLook_)
                onLook_(looks_);
        });
    }
    ~FakeClockLooks() {
        SetFakeClockSleepHook(nullptr);
        UseRealClock();
    }
    FakeClockLooks(const FakeClockLooks&) = delete;
    FakeClockLooks& operator=(const FakeClockLooks&) = delete;

    // At look `look`, the reading is moved on to `elapsedMs` after the start
    // (where it is not there yet).
    void At(int look, int64_t elapsedMs) { readings_[look] = elapsedMs; }
    // Called at every look, after the reading has moved, with its number.
    void OnLook(std::function<void(int)> onLook) { onLook_ = std::move(onLook); }

    int looks() const { return looks_; }
    // Milliseconds of the monotonic reading since the start.
    int64_t elapsedMs() const { return ClockMonotonicMs() - start_; }

  private:
    int64_t start_ = 0;
    int looks_ = 0;
    std::map<int, int64_t> readings_;
    std::function<void(int)> onLook_;
};
