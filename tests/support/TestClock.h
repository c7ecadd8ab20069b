// The clock of a test that reads real time until it sets a time of its own:
// the system's clock, and from the first Set on a fake one (os/FakeClock.h)
// that moves only when the program sleeps or the test moves it. One per
// fixture, handed to the call, the link or the server under test.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "os/FakeClock.h"
#include "os/SystemClock.h"

class TestClock final : public Clock {
  public:
    LocalDateTime Now() override { return Current().Now(); }
    int64_t MonotonicMs() override { return Current().MonotonicMs(); }
    int MsToNextSecond() override { return Current().MsToNextSecond(); }
    bool Wait(const std::vector<int>& fds, const std::vector<int>& writeFds, int timeoutMs,
              std::vector<int>* ready) override {
        return Current().Wait(fds, writeFds, timeoutMs, ready);
    }
    void SleepMs(int ms) override { Current().SleepMs(ms); }
    void WaitedOutsideMs(int ms) override { Current().WaitedOutsideMs(ms); }
    long RealTickMs(long tickMs) const override {
        return fake_ ? fake_->RealTickMs(tickMs) : tickMs;
    }

    // From now on the fake clock, started again at `when`.
    void Set(const LocalDateTime& when) {
        if (!fake_)
            fake_.emplace(when);
        else
            fake_->Set(when);
        fake_->SetSleepHook(hook_);
    }
    void AdvanceMs(int64_t ms) { Fake().AdvanceMs(ms); }
    void JumpMs(int64_t ms) { Fake().JumpMs(ms); }
    // Called after every sleep of the fake clock.
    void SetSleepHook(std::function<void()> hook) {
        hook_ = std::move(hook);
        if (fake_)
            fake_->SetSleepHook(hook_);
    }

  private:
    Clock& Current() { return fake_ ? static_cast<Clock&>(*fake_) : real_; }
    FakeClock& Fake() {
        if (!fake_)
            fake_.emplace();
        return *fake_;
    }

    SystemClock real_;
    std::optional<FakeClock> fake_;
    std::function<void()> hook_;
};
