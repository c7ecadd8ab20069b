// The system's clock: CLOCK_REALTIME broken into the local date and time,
// CLOCK_MONOTONIC for the timeouts, poll(2) and nanosleep(2) for the waits.
// The program's entry makes the one its call runs on.
#pragma once

#include <ctime>

#include "os/Clock.h"

class SystemClock final : public Clock {
  public:
    LocalDateTime Now() override;
    int64_t MonotonicMs() override;
    int MsToNextSecond() override;
    bool Wait(const std::vector<int>& fds, const std::vector<int>& writeFds, int timeoutMs,
              std::vector<int>* ready) override;
    void SleepMs(int ms) override;
    void WaitedOutsideMs(int ms) override;

  private:
    // The local date and time of a second are worked out once: the key
    // wait reads the clock several times for every key.
    time_t lastSecond_ = -1;
    tm local_{};
};
