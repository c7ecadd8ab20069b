// Whether the shared lock is checked while it is held: on a network or
// cluster file system a lock can be taken away behind its holder's back.
#pragma once

// On a network or cluster file system a lock can be taken away behind its
// holder's back: its host was cut off until the servers gave the lock up,
// and another node has taken it since. With the checks on, a lock stamps
// its file (the file's times) when it is taken, and every write made while
// it is held first confirms it: the lock's descriptor still answers, no
// other node holds the lock, and nobody has stamped the file since. Off by
// default: on a local disk the kernel keeps a lock until its holder drops it.
void SetSharedLockChecks(bool on);
bool SharedLockChecksOn();
