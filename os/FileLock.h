// The lock that nodes share while one of them changes ZEVUR.DAT or appends to
// MSGSTACK.KR: exclusive, on a lock file that is never renamed, with a wait
// that is bounded and that a hang-up ends.
#pragma once

#include <string>
#include <string_view>

#include "os/Files.h"
#include "os/HeldLock.h"
#include "os/LockWait.h"

// The lock file that guards ZEVUR.DAT and MSGSTACK.KR.
inline constexpr const char* kSharedLockName = "ZEVUR.LCK";

// An exclusive advisory lock held from construction to destruction
// (open-file-description locks, so closing any other descriptor of the file
// cannot drop it). The lock file is created when missing and never reached
// through a symbolic link (ELOOP).
class FileLock {
  public:
    explicit FileLock(std::string_view lockName);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Why the lock is no longer this node's, or "" while it is (always ""
    // with the checks off).
    std::string LossReason() const;

  private:
    DosFile file_;  // closing its description releases the lock
    std::string name_;
    std::string records_;  // the lock file's content once this holder's record is in
};
