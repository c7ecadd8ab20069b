// The lock shared by the nodes: ZEVUR.LCK, taken with the bounded wait, and
// (with the checks on) fenced by the holder records, so that a lock taken
// away is noticed.
#include "os/FileLock.h"

#include <errno.h>

#include <string>

#include "os/CallLog.h"
#include "os/Files.h"
#include "os/HeldLock.h"
#include "os/LockHolderRecords.h"

namespace {

[[noreturn]] void RaiseWaitFailure(int code, std::string_view lockName, int waitSeconds) {
    if (code == kErrorLockTimeout) {
        RaiseRuntimeError(code, "lock " + std::string(lockName) +
                                    ": held by another node for over " +
                                    std::to_string(waitSeconds) + " seconds");
    }
    RaiseFileError(code, "lock", lockName);
}

// The lock on a file system where it can be taken away. Just before every
// try the wait reads the file, and a grant is kept only when the file still
// holds what that read found: a holder who came between the read and the
// grant, or after the grant while this host was cut off, left its record and
// the grant is given back (the wait goes on). Then this holder appends its
// own record; the file must now hold exactly the content found plus that
// record, or another holder came after the check of the grant (run-time
// error 37, nothing written). Returns the file's content as it must stay
// while this holder holds the lock.
std::string TakeFenced(int fd, std::string_view lockName, int waitSeconds) {
    std::string found;
    auto read = [&](std::string& into) {
        if (const int code = ReadHolderRecords(fd, into); code != 0)
            RaiseFileError(code, "read", lockName);
    };
    std::string now;
    const LockTryFence fence{[&] { read(found); },
                             [&] {
                                 read(now);
                                 return now == found;
                             }};
    if (const int code = LockOpenFile(fd, waitSeconds * 1000L, &fence); code != 0)
        RaiseWaitFailure(code, lockName, waitSeconds);
    const std::string mine = NextHolderRecord(found);
    if (const int code = AppendHolderRecord(fd, mine); code != 0)
        RaiseFileError(code, "write", lockName);
    // The first check, at once: the record lies directly after the content
    // found before the grant, and nothing follows it.
    std::string records = found + mine;
    NoteHeldLock({fd, records});
    ConfirmHeldLock();
    if (records.size() >= kHolderRecordsKept * kHolderRecordSize) {
        if (const int code = RewriteHolderRecords(fd, mine); code != 0) {
            ForgetHeldLock(fd);
            RaiseFileError(code, "write", lockName);
        }
        records = mine;
    }
    return records;
}

// The lock file, made by the first node that needs it. Two hosts that make
// it at once on a cluster file system may be told it exists by the open
// that was to make it (GlusterFS's FUSE client); it is there, so the next
// open finds it.
DosFile OpenLockFile(std::string_view lockName) {
    try {
        return DosFile::OpenOrCreate(lockName);
    } catch (const RuntimeError& error) {
        if (error.code != EEXIST)
            throw;
    }
    return DosFile::OpenOrCreate(lockName);
}

}  // namespace

std::string FileLock::LossReason() const {
    if (!file_.IsOpen())
        return {};
    return HeldLockLossReason({file_.Descriptor(), records_});
}

FileLock::FileLock(std::string_view lockName) : file_(OpenLockFile(lockName)) {
    const int waitSeconds = SharedLockChecksOn() ? SharedLockWaitSeconds() : kLockWaitSeconds;
    if (SharedLockChecksOn()) {
        records_ = TakeFenced(file_.Descriptor(), lockName, waitSeconds);
    } else if (const int code = LockOpenFile(file_.Descriptor(), waitSeconds * 1000L); code != 0) {
        RaiseWaitFailure(code, lockName, waitSeconds);
    }
    name_ = std::string(lockName);
    NoteHeldLock({file_.Descriptor(), records_});
    CallLogDebug("file: lock " + name_ + ": held");
}

FileLock::~FileLock() {
    if (file_.IsOpen())
        ForgetHeldLock(file_.Descriptor());
    file_ = DosFile();  // the lock goes with the description
    CallLogDebug("file: unlock " + name_ + ": ok");
}
