// The node lock: an open-file-description write lock on the node's lock
// file, tried once without waiting. The descriptor stays open (close-on-exec)
// until its owner lets it go, or the process ends; the pid in the file is
// only informative.
#include "node/NodeLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "os/OwnFiles.h"
#include "os/Signals.h"

namespace {

constexpr int kInterruptedTries = 3;

pid_t PidInFile(int fd) {
    char text[32] = {};
    ssize_t got = pread(fd, text, sizeof text - 1, 0);
    if (got <= 0)
        return 0;
    long pid = std::strtol(text, nullptr, 10);
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

NodeLockOutcome Outcome(NodeLockResult result, pid_t holder, int error) {
    NodeLockOutcome outcome;
    outcome.result = result;
    outcome.holder = holder;
    outcome.error = error;
    return outcome;
}

}  // namespace

std::string NodeLockFileName(int node) {
    return "ZEVUR-N" + std::to_string(node) + ".LCK";
}

NodeLockOutcome NodeLock::Take(int node) {
    if (fd_ >= 0 && node_ == node)
        return Outcome(NodeLockResult::Held, 0, 0);
    Release();
    const std::string name = NodeLockFileName(node);
    // O_NONBLOCK: a FIFO planted at the name never holds the start.
    const int fd = OpenMakingOwnFile(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return Outcome(NodeLockResult::Failed, 0, errno);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The attempt does not wait, but a signal may still cut it short: tried
    // again, except when the signal was a hang-up (the call is over before
    // it began) or the attempts keep being cut short.
    int rc = 0;
    int interrupted = 0;
    while ((rc = fcntl(fd, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
        if (HangupSignalled() || ++interrupted >= kInterruptedTries) {
            close(fd);
            return Outcome(NodeLockResult::Interrupted, 0, EINTR);
        }
    }
    if (rc != 0) {
        int error = errno;
        if (error == EAGAIN || error == EACCES) {
            pid_t holder = PidInFile(fd);
            close(fd);
            return Outcome(NodeLockResult::InUse, holder, 0);
        }
        close(fd);
        return Outcome(NodeLockResult::Failed, 0, error);
    }
    char text[16];
    int length = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
    // Informative only: a file that cannot be written still holds the lock.
    // Written over the last holder's pid and then cut to its length: cutting
    // the file to nothing first would free its block, which waits for the
    // file system's journal (milliseconds of every start on a busy disk).
    const bool written =
        pwrite(fd, text, static_cast<size_t>(length), 0) == length && ftruncate(fd, length) == 0;
    static_cast<void>(written);
    fd_ = fd;
    node_ = node;
    return Outcome(NodeLockResult::Held, 0, 0);
}

void NodeLock::Release() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    node_ = -1;
}
