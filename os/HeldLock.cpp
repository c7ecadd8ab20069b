// The held lock's check: its descriptor still answers, no other node holds
// the lock, and its file holds no holder record after this holder's own.
#include "os/HeldLock.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <optional>

#include "os/LockHolderRecords.h"
#include "os/RuntimeError.h"

namespace {

// Process-wide: a process holds at most one shared lock at a time, for one
// short file operation; every write of the process is checked against it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::optional<HeldLockStamp> heldLock;

}  // namespace

std::string HeldLockLossReason(const HeldLockStamp& stamp) {
    if (!SharedLockChecksOn() || stamp.fd < 0)
        return {};
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (fcntl(stamp.fd, F_OFD_GETLK, &probe) != 0) {
        // EINVAL: a file system with flock() only (see LockOpenFile); the
        // holder records still tell.
        if (errno != EINVAL)
            return std::string("the lock's descriptor answers: ") + strerrordesc_np(errno);
    } else if (probe.l_type != F_UNLCK) {
        return "another node holds it";
    }
    std::string records;
    if (const int code = ReadHolderRecords(stamp.fd, records); code != 0)
        return std::string("the lock file's descriptor answers: ") + strerrordesc_np(code);
    // Another holder's record after this one's, or a file rewritten by
    // another holder.
    if (records != stamp.records)
        return "another node has taken it since";
    return {};
}

void NoteHeldLock(const HeldLockStamp& stamp) {
    heldLock = stamp;
}

void ForgetHeldLock(int fd) {
    if (heldLock && heldLock->fd == fd)
        heldLock.reset();
}

void ConfirmHeldLock() {
    if (!heldLock)
        return;
    const std::string reason = HeldLockLossReason(*heldLock);
    if (reason.empty())
        return;
    heldLock.reset();  // the error's own writes must not ask again
    RaiseRuntimeError(kErrorLockLost, "lock ZEVUR.LCK: taken away while this node held it (" +
                                          reason + "); nothing was written");
}
