// Files of the current directory as the program uses them: every failure
// becomes a run-time error with its number, names are found without regard
// to case, a file is replaced in one rename, and nodes share one lock file.
#include "platform/Files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/CallLog.h"
#include "platform/FailureText.h"

namespace {

// In debug mode the call log gets every file operation and its result.
void LogFileOperation(std::string_view operation, std::string_view name, std::string_view result) {
    // Asked before the message is built, so that with debug mode off no strings are joined here.
    if (CallLogDebugOn())
        CallLogDebug("file: " + std::string(operation) + " " + std::string(name) + ": " +
                     std::string(result));
}

// The number of the failure that just happened; ENOENT is already 2.
int LastSystemError() {
    // A zero errno becomes EIO, so an error raised with this number never carries 0.
    return errno != 0 ? errno : EIO;
}

[[noreturn]] void RaiseSystemError(std::string_view operation, std::string_view name) {
    RaiseFileError(LastSystemError(), operation, name);
}

// Every file of this system lies in the current directory; a name that
// reaches elsewhere is simply not there.
std::string LocalName(std::string_view name, std::string_view operation) {
    // Tested before the lookup and for both separators: "SUB/A.DAT" and "SUB\A.DAT" alike end as
    // file not found.
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
        RaiseRuntimeError(kErrorFileNotFound, DescribeFailure(operation, name, kErrorFileNotFound) +
                                                  " (a name holding a path is never looked up)");
    }
    return ResolveFileName(name);
}

const char* OperationOf(int flags) {
    // Goes by O_TRUNC, not O_CREAT: the lock file, opened with O_CREAT alone, is reported as
    // "open".
    return (flags & O_TRUNC) != 0 ? "create" : "open";
}

// Opens `name` of the current directory; `local` receives the name found.
int OpenLocal(std::string_view name, int flags, std::string& local) {
    const char* operation = OperationOf(flags);
    local = LocalName(name, operation);
    int fd;
    do {
        fd = open(local.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        RaiseSystemError(operation, local);
    // A directory opens for reading on this system but is no file.
    struct stat st;
    // The number is kept until the descriptor is closed; raising at once would leak it, and close
    // could overwrite errno.
    int code = 0;
    if (fstat(fd, &st) != 0) {
        code = errno != 0 ? errno : EIO;
    } else if (S_ISDIR(st.st_mode)) {
        code = EISDIR;
    }
    if (code != 0) {
        close(fd);
        RaiseFileError(code, operation, local);
    }
    return fd;
}

}  // namespace

void RaiseRuntimeError(int code) {
    if (CallLogDebugOn())
        CallLogDebug("run-time error " + std::to_string(code));
    throw RuntimeError{code, {}};
}

void RaiseRuntimeError(int code, std::string cause) {
    // The log line must come before the throw, which moves the text out of `cause`.
    if (CallLogDebugOn())
        CallLogDebug("run-time error " + std::to_string(code) + ": " + cause);
    throw RuntimeError{code, std::move(cause)};
}

void RaiseFileError(int code, std::string_view operation, std::string_view name) {
    RaiseRuntimeError(code, DescribeFailure(operation, name, code));
}

// Neither mode creates the file, so a missing one raises ENOENT.
DosFile DosFile::Open(std::string_view name, OpenMode mode) {
    std::string local;
    int fd = OpenLocal(name, mode == OpenMode::Read ? O_RDONLY : O_RDWR, local);
    LogFileOperation(mode == OpenMode::Read ? "open for reading" : "open for writing", local, "ok");
    return DosFile(fd, std::move(local));
}

// An existing file loses its contents at once, before anything is written; ReplaceFile therefore
// calls this on the scratch name only.
DosFile DosFile::Create(std::string_view name) {
    std::string local;
    int fd = OpenLocal(name, O_RDWR | O_CREAT | O_TRUNC, local);
    LogFileOperation("create", local, "ok");
    return DosFile(fd, std::move(local));
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
DosFile::DosFile(DosFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    // Without this test a self-assignment would close the descriptor and then keep its dead
    // number.
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

// Does not return, since RaiseFileError throws; the loops below rely on that when a call gave -1.
void DosFile::Fail(std::string_view operation, int code) const {
    RaiseFileError(code, operation, name_);
}

// A failure of this close is lost, as a destructor must not throw while an error unwinds. A caller
// that needs to know calls Close first.
DosFile::~DosFile() {
    if (fd_ >= 0)
        close(fd_);
}

void DosFile::Read(void* buffer, size_t count) {
    // With 30 bytes left and 100 asked for, ReadSome returns 30 and this raises; the 30 bytes are
    // in the buffer and the position has moved past them.
    if (ReadSome(buffer, count) != count)
        Fail("read", kErrorReadPastEnd);
}

size_t DosFile::ReadSome(void* buffer, size_t count) {
    if (fd_ < 0)
        Fail("use", EBADF);
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    // A single read may return less than was asked for, so the loop goes on until the count is
    // full or read returns 0, the end of the file. A short result thus means the end was reached,
    // not an error.
    while (done < count) {
        ssize_t got = read(fd_, bytes + done, count - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            Fail("read", LastSystemError());
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    LogFileOperation("read", name_, std::to_string(done) + " of " + std::to_string(count) + " bytes");
    return done;
}

void DosFile::Write(const void* buffer, size_t count) {
    if (fd_ < 0)
        Fail("use", EBADF);
    const auto* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        // After a partial write the rest goes out from where it stopped. If a later round fails,
        // the bytes already written stay in the file.
        ssize_t put = write(fd_, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            Fail("write", LastSystemError());
        }
        // Taken as a full disk; going round again could loop without end.
        if (put == 0)
            Fail("write", ENOSPC);
        done += static_cast<size_t>(put);
    }
    LogFileOperation("write", name_, std::to_string(count) + " bytes");
}

void DosFile::Seek(int64_t position) {
    if (fd_ < 0)
        Fail("use", EBADF);
    if (position < 0)
        Fail("seek", EINVAL);
    // A position past the end is accepted; a later write there leaves a gap that reads as zeros.
    if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0)
        Fail("seek", LastSystemError());
}

int64_t DosFile::Position() const {
    if (fd_ < 0)
        Fail("use", EBADF);
    // Moving by 0 from the current place changes nothing and returns the offset.
    off_t at = lseek(fd_, 0, SEEK_CUR);
    if (at < 0)
        Fail("seek", LastSystemError());
    return static_cast<int64_t>(at);
}

int64_t DosFile::Size() const {
    if (fd_ < 0)
        Fail("use", EBADF);
    struct stat st;
    // Taken from the status, so the read and write position stays where it was.
    if (fstat(fd_, &st) != 0)
        Fail("stat", LastSystemError());
    return static_cast<int64_t>(st.st_size);
}

void DosFile::Sync() {
    if (fd_ < 0)
        Fail("use", EBADF);
    if (fsync(fd_) != 0)
        Fail("sync", LastSystemError());
}

void DosFile::Close() {
    if (fd_ < 0)
        Fail("use", EBADF);
    // The member is cleared before the close, so that when Fail throws, the destructor does not
    // close the same number again, which may by then belong to another file.
    int fd = std::exchange(fd_, -1);
    // On this system the descriptor is gone even when close is interrupted.
    if (close(fd) != 0 && errno != EINTR)
        Fail("close", LastSystemError());
    LogFileOperation("close", name_, "ok");
}

void EraseFile(std::string_view name) {
    std::string local = LocalName(name, "erase");
    if (unlink(local.c_str()) != 0)
        RaiseSystemError("erase", local);
    LogFileOperation("erase", local, "ok");
}

void RenameFile(std::string_view from, std::string_view to) {
    std::string source = LocalName(from, "rename");
    std::string target = LocalName(to, "rename");
    // An existing target is replaced without an error, as rename(2) does.
    if (rename(source.c_str(), target.c_str()) != 0)
        RaiseSystemError("rename", source + " to " + target);
    LogFileOperation("rename", source + " to " + target, "ok");
}

void ReplaceFile(std::string_view name, std::string_view tmpName, std::string_view bytes) {
    std::string target = LocalName(name, "replace");
    std::string tmp = LocalName(tmpName, "create");
    try {
        // The order matters: the bytes are synced before the rename below, or a crash could leave
        // the name on a file whose contents never reached the disk. `file` lives inside the try,
        // so it is closed before the handler removes the scratch file.
        DosFile file = DosFile::Create(tmp);
        file.Write(bytes.data(), bytes.size());
        file.Sync();
        file.Close();
    } catch (const RuntimeError&) {
        unlink(tmp.c_str());  // a half-written file must not stay behind
        throw;
    }
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        // Read before unlink, which may change errno.
        int code = LastSystemError();
        unlink(tmp.c_str());
        RaiseFileError(code, "rename", tmp + " to " + target);
    }
    // The rename itself reaches the disk with the directory.
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures from here on are not raised, since the new file is already in place under its name.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    LogFileOperation("replace", target, std::to_string(bytes.size()) + " bytes through " + tmp);
}

std::string ReadWholeFile(std::string_view name) {
    DosFile file = DosFile::Open(name, OpenMode::Read);
    std::string bytes;
    char chunk[65536];
    for (;;) {
        // ReadSome fills the whole chunk unless the file ends: 70000 bytes come as 65536, then
        // 4464, then 0, which ends the loop.
        size_t got = file.ReadSome(chunk, sizeof chunk);
        if (got == 0)
            break;
        bytes.append(chunk, got);
    }
    file.Close();
    return bytes;
}

FileLock::FileLock(std::string_view lockName) {
    std::string local;
    // Without O_TRUNC, so whatever the lock file holds is kept.
    fd_ = OpenLocal(lockName, O_RDWR | O_CREAT, local);
    // The zeros matter beyond the range: an open-file-description lock requires l_pid to be 0 and
    // otherwise fails with EINVAL, which would lead to the flock() branch below.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file
    int rc;
    do {
        // Blocks until the lock is granted; a wait broken by a signal is started again.
        rc = fcntl(fd_, F_OFD_SETLKW, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno == EINVAL) {
        // A file system without record locks: flock() also belongs to the
        // open file description.
        do {
            rc = flock(fd_, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
    }
    if (rc != 0) {
        int code = LastSystemError();
        // Closed by hand, because the destructor does not run for an object whose constructor
        // throws. The error number is saved first, as close may change it.
        close(fd_);
        fd_ = -1;
        RaiseFileError(code, "lock", lockName);
    }
    name_ = std::move(local);
    LogFileOperation("lock", name_, "held");
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        // Released before the log line is written, so other nodes do not wait for the log.
        close(fd_);  // closing the description releases the lock
        LogFileOperation("unlock", name_, "ok");
    }
}
