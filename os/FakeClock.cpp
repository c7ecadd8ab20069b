// The tests' clock: time that moves when the program sleeps.
#include "os/FakeClock.h"

#include <algorithm>
#include <utility>

namespace {

// The step a wait without a limit takes, so that a test never hangs.
constexpr int64_t kUnlimitedStepMs = 1000;
constexpr long kRealTickMs = 20;

int64_t MsOf(const LocalDateTime& t) {
    // Hundredths become milliseconds, so 25 hundredths add 250; the count moves in steps of 10 ms
    // until a sleep adds a finer amount.
    return SecondsSince1970(t) * 1000 + int64_t{t.hundredths} * 10;
}

}  // namespace

FakeClock::FakeClock(const LocalDateTime& start) : ms_(MsOf(start)) {}

FakeClock::FakeClock() : FakeClock(LocalDateTime{2026, 1, 1, 0, 0, 0, 0}) {}

LocalDateTime FakeClock::Now() {
    return LocalDateTimeOfMs(ms_);
}

int64_t FakeClock::MonotonicMs() {
    return monotonicMs_;
}

int FakeClock::MsToNextSecond() {
    // The second modulo keeps the remainder in 0 to 999 for times before 1970 too: at -250 it
    // gives 750, so 250 ms are left. On an exact second the answer is 1000, never 0.
    const int64_t intoSecond = ((ms_ % 1000) + 1000) % 1000;
    return static_cast<int>(1000 - intoSecond);
}

bool FakeClock::Wait(const std::vector<int>& fds, const std::vector<int>& writeFds, int timeoutMs,
                     std::vector<int>* ready) {
    // A descriptor that is ready already costs no time on this clock, and the sleep hook does not
    // run.
    if (PollDescriptors(fds, writeFds, 0, ready)) {
        return true;
    }
    Slept(timeoutMs < 0 ? kUnlimitedStepMs : timeoutMs);
    // Looks again because the hook run by Slept may just have fed input.
    return PollDescriptors(fds, writeFds, 0, ready);
}

void FakeClock::SleepMs(int ms) {
    Slept(std::max(ms, 0));
}

void FakeClock::WaitedOutsideMs(int ms) {
    Slept(ms);
}

long FakeClock::RealTickMs(long tickMs) const {
    return std::min(tickMs, kRealTickMs);
}

void FakeClock::Set(const LocalDateTime& when) {
    ms_ = MsOf(when);
    monotonicMs_ = kMonotonicStartMs;
}

void FakeClock::AdvanceMs(int64_t ms) {
    ms_ += ms;
    monotonicMs_ += ms;
}

void FakeClock::JumpMs(int64_t ms) {
    ms_ += ms;
}

void FakeClock::SetSleepHook(std::function<void()> hook) {
    sleepHook_ = std::move(hook);
}

void FakeClock::Slept(int64_t ms) {
    AdvanceMs(ms);
    if (sleepHook_) {
        // The hook stays set while it runs, so one that sleeps on this clock comes back in here
        // and runs nested.
        std::function<void()> hook = sleepHook_;
        hook();
    }
}
