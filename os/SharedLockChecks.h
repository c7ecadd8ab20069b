// Whether the shared lock is checked while it is held: on a network or
// cluster file system a lock can be taken away behind its holder's back.
// And how long a node waits for the lock there.
#pragma once

// On a network or cluster file system a lock can be taken away behind its
// holder's back: its host was cut off until the servers gave the lock up,
// and another node has taken it since. With the checks on, every holder
// appends its record to the lock file when it takes the lock
// (LockHolderRecords.h), and every write made while it is held first
// confirms it: the lock's descriptor still answers, no other node holds the
// lock now, and the file holds exactly what it held once this holder's
// record went in. Off by default: on a local disk the kernel keeps a lock
// until its holder drops it.
void SetSharedLockChecks(bool on);
bool SharedLockChecksOn();

// How long a node waits for the shared lock with the checks on
// (ZEVUR_SHARED_LOCK_WAIT): longer than the servers take to give up on a
// host that is cut off while it holds the lock, so that the nodes of the
// other hosts wait through the cut-off instead of failing. With the checks
// off the wait is kLockWaitSeconds (LockWait.h), whatever is set here.
inline constexpr int kSharedLockWaitDefaultSeconds = 20;
inline constexpr int kSharedLockWaitMaxSeconds = 3600;
void SetSharedLockWaitSeconds(int seconds);
int SharedLockWaitSeconds();
