// The process clock: the system's unless a scope hands it another.
#include "os/ProcessClock.h"

#include "os/SystemClock.h"

namespace {

Clock& SystemClockOfTheProcess() {
    // Never destroyed: a file operation at the program's very end may still
    // read it.
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
    static SystemClock& clock = *new SystemClock;
    return clock;
}

// Process-wide: the file operations and the call log that read it have no
// call to hand; the entry and the tests set it through a scope.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
Clock* current = nullptr;

}  // namespace

Clock& ProcessClock() {
    return current != nullptr ? *current : SystemClockOfTheProcess();
}

ProcessClockScope::ProcessClockScope(Clock& clock) : before_(current) {
    current = &clock;
}

ProcessClockScope::~ProcessClockScope() {
    current = before_;
}
