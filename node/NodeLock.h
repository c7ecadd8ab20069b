// One call per node: a door holds an exclusive lock on its node's lock file
// (ZEVUR-N<node>.LCK in the game directory) for the whole call. The kernel
// drops it at any end of the process, a crash or SIGKILL included, so a lock
// can never be left stale. The file holds the holder's pid for the message
// a second door shows.
#pragma once

#include <sys/types.h>

#include <string>

enum class NodeLockResult {
    Held,    // this process holds the node now
    InUse,   // another door has it: `holder`
    Failed,  // the lock file could not be opened or locked: `error`
    // A signal cut the attempt short (a hang-up, or again and again): the
    // call ends before it began, as a normal end.
    Interrupted,
};

struct NodeLockOutcome {
    NodeLockResult result = NodeLockResult::Failed;
    pid_t holder = 0;  // 0 when unknown
    int error = 0;
};

std::string NodeLockFileName(int node);

// The lock of the call's node, held by its owner (the program's entry, for
// the whole call and its end-of-program chain) and let go when it goes.
class NodeLock {
  public:
    NodeLock() = default;
    NodeLock(const NodeLock&) = delete;
    NodeLock& operator=(const NodeLock&) = delete;
    ~NodeLock() { Release(); }

    // Takes the lock of `node` without waiting, letting go of a node held
    // before. Taking the node held again keeps it.
    NodeLockOutcome Take(int node);
    void Release();

  private:
    int fd_ = -1;
    int node_ = -1;
};
