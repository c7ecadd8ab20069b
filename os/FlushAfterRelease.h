// Flushes of what was written under the shared lock, made once the lock is
// released where that is safe, so that the flushes of several nodes overlap
// instead of queueing behind one lock.
//
// On a file system of this host's own disk or memory every node reads the
// same page cache: what a node wrote under the lock is seen by the next
// holder at once, whether or not it has reached the disk, and a flush by
// anyone takes all of a file's data with it. So the writer may let the lock
// go first and flush afterwards, as long as it flushes before it reports the
// change (to its caller, or by a later write that depends on it). On a
// network or cluster file system (where the lock is checked, SharedLockChecks)
// a write may only be sure to reach the servers by the flush, and another
// host sees it only then: there the flush stays before the release.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "os/FileLock.h"
#include "os/Files.h"

class FlushAfterRelease {
  public:
    FlushAfterRelease() = default;
    FlushAfterRelease(const FlushAfterRelease&) = delete;
    FlushAfterRelease& operator=(const FlushAfterRelease&) = delete;

    // Takes `file`, written under the lock, to flush and close in Run; where
    // the flush must come first, flushes and closes it now. Raises as
    // DosFile::Sync.
    void Add(DosFile file);
    // Renames `replacement` into place (the caller holds the lock) and takes
    // the game directory's flush (FlushGameDirectory) to make in Run, or
    // makes it now.
    void Commit(FileReplacement& replacement);
    // Flushes and closes what waits, files first, once the lock is released;
    // raises as DosFile::Sync (the directory's flush only warns). What was
    // not flushed when it raises is closed unflushed.
    void Run();

  private:
    // Whether the flushes of writes made under the lock wait for its release
    // (the game directory is on this host's own disk or memory).
    static bool Deferred();

    std::vector<DosFile> files_;
    std::vector<std::string> replaced_;
};

// Runs `change(later)` holding the shared lock, then, once the lock is let
// go, the flushes it left in `later`; what `change` returns. Raises what
// either raises (the lock is let go first).
template <typename Change>
auto ChangeUnderSharedLock(Change&& change) {
    FlushAfterRelease later;
    if constexpr (std::is_void_v<std::invoke_result_t<Change&, FlushAfterRelease&>>) {
        {
            FileLock lock(kSharedLockName);
            change(later);
        }
        later.Run();
    } else {
        auto result = [&] {
            FileLock lock(kSharedLockName);
            return change(later);
        }();
        later.Run();
        return result;
    }
}
