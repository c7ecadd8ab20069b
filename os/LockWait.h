// The bounded wait for an exclusive lock on an open file, which a hang-up
// ends: the nodes' shared lock and the call log's lock both take it.
#pragma once

#include <functional>

#include "os/ErrorNumbers.h"

// How long a node waits for the lock before it gives up with
// kErrorLockTimeout. Every holder keeps it for one short file operation, so
// a wait this long means a holder that is stopped or stuck on its disk.
inline constexpr int kLockWaitSeconds = 5;

// Thrown when a hang-up (SIGHUP, SIGTERM, or the probe below) is seen while
// the lock is busy: the operation that wanted the lock is not made and the
// call goes to its normal end.
struct LockWaitEnded {};

// Asked at every look of a blocked wait besides the hang-up signals: true
// when the caller is gone. Set by the comm driver; none by default.
using LockWaitHangupProbe = std::function<bool()>;
void SetLockWaitHangupProbe(LockWaitHangupProbe probe);

// A lock whose grant must be judged against the file as it was just
// before the try that won it (the holder records of LockHolderRecords.h):
// `beforeTry` runs just before every try, `keep` just after a grant; a grant
// that `keep` refuses is given back at once and the wait goes on. Such a
// wait always tries again and again (never one blocking request).
struct LockTryFence {
    std::function<void()> beforeTry;
    std::function<bool()> keep;
};

// Takes an exclusive lock of the open file `fd` as the nodes do (an
// open-file-description lock, or flock() where the file system has no record
// locks), waiting at most `waitMs`: 0 when granted, kErrorLockTimeout, or the
// errno of an attempt that failed. Throws LockWaitEnded on a hang-up.
int LockOpenFile(int fd, long waitMs, const LockTryFence* fence = nullptr);
