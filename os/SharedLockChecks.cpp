// The switch of the shared lock's checks, set once at the start from the
// game directory's file system, and the lock's wait there.
#include "os/SharedLockChecks.h"

namespace {

// Process-wide: what the game directory is on is a fact of the process's
// working directory, judged once at the start.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
bool lockChecks = false;
// Process-wide with the switch: the sysop's setting, read once at the start.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
int sharedWaitSeconds = kSharedLockWaitDefaultSeconds;

}  // namespace

void SetSharedLockChecks(bool on) {
    lockChecks = on;
}

bool SharedLockChecksOn() {
    return lockChecks;
}

void SetSharedLockWaitSeconds(int seconds) {
    sharedWaitSeconds = seconds;
}

int SharedLockWaitSeconds() {
    return sharedWaitSeconds;
}
