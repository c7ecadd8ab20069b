// The clock of what the process does with no call to hand: the shared
// lock's bounded wait (every file operation of every room may take the
// lock) and the call log's time stamps. The program's entry makes it the
// call's clock for the whole call; until then, and in the tools, it is the
// system's. A test of those parts hands it its fake for the test's length.
#pragma once

#include "os/Clock.h"

Clock& ProcessClock();

// Makes `clock` the process clock while it lasts, then puts the one before
// back.
class ProcessClockScope {
  public:
    explicit ProcessClockScope(Clock& clock);
    ~ProcessClockScope();
    ProcessClockScope(const ProcessClockScope&) = delete;
    ProcessClockScope& operator=(const ProcessClockScope&) = delete;

  private:
    Clock* before_;
};
