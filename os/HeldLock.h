// The shared lock this process holds now, and the check that it is still
// its own before every write made under it.
#pragma once

#include <string>

#include "os/ErrorNumbers.h"
#include "os/SharedLockChecks.h"

// A held lock: its descriptor and the lock file's content (its holder
// records, LockHolderRecords.h) as it stood once its holder's record was in.
struct HeldLockStamp {
    int fd = -1;
    std::string records;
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
