// The lock that nodes share while one of them changes ZEVUR.DAT or appends to
// MSGSTACK.KR: exclusive, on a lock file that is never renamed, with a wait
// that is bounded and that a hang-up ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Files.h"

// The lock file that guards ZEVUR.DAT and MSGSTACK.KR.
inline constexpr const char* kSharedLockName = "ZEVUR.LCK";

// How long a node waits for the lock before it gives up with
// kErrorLockTimeout. Every holder keeps it for one short file operation, so
// a wait this long means a holder that is stopped or stuck on its disk.
inline constexpr int kLockWaitSeconds = 5;
// The run-time error of a wait that reached the bound (ETIMEDOUT).
inline constexpr int kErrorLockTimeout = 110;

// Thrown when a hang-up (SIGHUP, SIGTERM, or the probe below) is seen while
// the lock is busy: the operation that wanted the lock is not made and the
// call goes to its normal end.
struct LockWaitEnded {};

// Asked at every look of a blocked wait besides the hang-up signals: true
// when the caller is gone. Set by the comm driver; none by default.
using LockWaitHangupProbe = bool (*)();
void SetLockWaitHangupProbe(LockWaitHangupProbe probe);

// On a network or cluster file system a lock can be taken away behind its
// holder's back: its host was cut off until the servers gave the lock up,
// and another node has taken it since. With the checks on, a lock stamps
// its file (the file's times) when it is taken, and every write made while
// it is held first confirms it: the lock's descriptor still answers, no
// other node holds the lock, and nobody has stamped the file since. Off by
// default: on a local disk the kernel keeps a lock until its holder drops it.
void SetSharedLockChecks(bool on);
bool SharedLockChecksOn();
// The run-time error of a lock found taken away (ENOLCK).
inline constexpr int kErrorLockLost = 37;
// Raises kErrorLockLost when the lock held now has been taken away; does
// nothing when no lock is held or the checks are off. Files calls it before
// every write and every replacement.
void ConfirmHeldLock();

// Takes an exclusive lock of the open file `fd` the way FileLock does (an
// open-file-description lock, or flock() where the file system has no record
// locks), waiting at most `waitMs`: 0 when granted, kErrorLockTimeout, or the
// errno of an attempt that failed. Throws LockWaitEnded on a hang-up.
int LockOpenFile(int fd, long waitMs);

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
    int64_t stampModifiedNs_ = 0;  // the file's times as this lock set them
    int64_t stampChangedNs_ = 0;
};
