// The shared lock this process holds now, and the check that it is still
// its own before every write made under it.
#pragma once

#include <cstdint>
#include <string>

#include "os/ErrorNumbers.h"
#include "os/SharedLockChecks.h"

// A held lock: its descriptor and the file's times as its holder set them.
struct HeldLockStamp {
    int fd = -1;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
};

// Why the lock of `stamp` is no longer this node's, or "" while it is
// (always "" with the checks off).
std::string HeldLockLossReason(const HeldLockStamp& stamp);
// The lock taken now; forgotten when its descriptor lets it go.
void NoteHeldLock(const HeldLockStamp& stamp);
void ForgetHeldLock(int fd);
// Raises kErrorLockLost when the lock held now has been taken away; does
// nothing when no lock is held or the checks are off. Files calls it before
// every write and every replacement.
void ConfirmHeldLock();
