// The lock shared by the nodes: ZEVUR.LCK, taken with the bounded wait, and
// (with the checks on) stamped so that a lock taken away is noticed.
#include "os/FileLock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "os/CallLog.h"
#include "os/Files.h"
#include "os/HeldLock.h"

namespace {

int64_t Nanoseconds(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

std::string FileLock::LossReason() const {
    if (!file_.IsOpen())
        return {};
    return HeldLockLossReason({file_.Descriptor(), stampModifiedNs_, stampChangedNs_});
}

FileLock::FileLock(std::string_view lockName) : file_(DosFile::OpenOrCreate(lockName)) {
    int code = LockOpenFile(file_.Descriptor(), kLockWaitSeconds * 1000L);
    if (code == kErrorLockTimeout) {
        RaiseRuntimeError(code, "lock " + std::string(lockName) +
                                    ": held by another node for over " +
                                    std::to_string(kLockWaitSeconds) + " seconds");
    }
    if (code != 0)
        RaiseFileError(code, "lock", lockName);
    name_ = std::string(lockName);
    if (SharedLockChecksOn()) {
        // The stamp: every holder sets the file's times, so times that are
        // not the ones this holder set mean another holder came since.
        const int fd = file_.Descriptor();
        struct stat st = {};
        if (futimens(fd, nullptr) != 0 || fstat(fd, &st) != 0)
            RaiseFileError(errno, "stamp", lockName);
        stampModifiedNs_ = Nanoseconds(st.st_mtim);
        stampChangedNs_ = Nanoseconds(st.st_ctim);
    }
    NoteHeldLock({file_.Descriptor(), stampModifiedNs_, stampChangedNs_});
    CallLogDebug("file: lock " + name_ + ": held");
}

FileLock::~FileLock() {
    if (file_.IsOpen())
        ForgetHeldLock(file_.Descriptor());
    file_ = DosFile();  // the lock goes with the description
    CallLogDebug("file: unlock " + name_ + ": ok");
}
