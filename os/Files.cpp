// Files of the current directory as the program uses them: every failure
// becomes a run-time error with its number, names are found without regard
// to case, a write lands whole or not at all, and a file is replaced in one
// rename of a scratch file made fresh.
#include "os/Files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "os/CallLog.h"
#include "os/FailureText.h"
#include "os/HeldLock.h"
#include "os/OwnFiles.h"

namespace {

// Warnings of file operations that went on, for the console at the end.
// Process-wide: the file operations that add them have no call to hand, and
// the program's end (a run-time error's too) shows them.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::vector<std::string> fileWarnings;

// In debug mode the call log gets every file operation and its result.
void LogFileOperation(std::string_view operation, std::string_view name, std::string_view result) {
    if (CallLogDebugOn())
        CallLogDebug("file: " + std::string(operation) + " " + std::string(name) + ": " +
                     std::string(result));
}

// The number of the failure that just happened; ENOENT is already 2.
int LastSystemError() {
    return errno != 0 ? errno : EIO;
}

[[noreturn]] void RaiseSystemError(std::string_view operation, std::string_view name) {
    RaiseFileError(LastSystemError(), operation, name);
}

// Every file of this system lies in the current directory; a name that
// reaches elsewhere is simply not there.
std::string LocalName(std::string_view name, std::string_view operation) {
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
        RaiseRuntimeError(kErrorFileNotFound, DescribeFailure(operation, name, kErrorFileNotFound) +
                                                  " (a name holding a path is never looked up)");
    }
    return ResolveFileName(name);
}

const char* OperationOf(int flags) {
    return (flags & O_CREAT) != 0 ? "create" : "open";
}

// Whose files a name may open: any file (data files, which a sysop may keep
// elsewhere through a link), or only a regular file of the door's own user
// (its logs, which another user must not be able to put in its way).
enum class Whose { Any, OwnOnly };

bool InGroup(gid_t group) {
    if (getegid() == group)
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.end();
}

// What a file that is not a regular one is, for the cause of its refusal.
const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "not a regular file";
}

[[noreturn]] void Refuse(int fd, const char* operation, const std::string& local,
                         const std::string& what) {
    if (fd >= 0)
        close(fd);
    RaiseRuntimeError(EACCES, DescribeFailure(operation, local, EACCES) + " (" + what + ")");
}

// Raises when the open descriptor is a directory (it opens for reading on
// this system but is no file), is no regular file (a FIFO, a device: never
// waited on), has a second hard link in a directory others may write, cannot
// be looked at, or is not the door's own regular file when it must be;
// `operation` names the open for the cause. O_NONBLOCK stays on the
// descriptor: reads and writes of a regular file never wait on it anyway.
// Returns the file's length as the check saw it.
int64_t CheckOpened(int fd, const char* operation, const std::string& local, Whose whose,
                    bool trap) {
    struct stat st;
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
    if (whose == Whose::OwnOnly && (!S_ISREG(st.st_mode) || st.st_uid != geteuid())) {
        close(fd);
        RaiseRuntimeError(
            EPERM, DescribeFailure(operation, local, EPERM) +
                       (S_ISREG(st.st_mode)
                            ? " (it belongs to user " + std::to_string(st.st_uid) +
                                  ", not to the door's user " + std::to_string(geteuid()) + ")"
                            : std::string(" (it is not a regular file)")));
    }
    if (!S_ISREG(st.st_mode))
        Refuse(fd, operation, local, std::string("it is ") + KindOf(st.st_mode));
    if (trap && st.st_nlink > 1)
        Refuse(fd, operation, local,
               "it has " + std::to_string(st.st_nlink) +
                   " hard links, in a directory other users may write");
    return static_cast<int64_t>(st.st_size);
}

// Opens `local` in the current directory with O_NONBLOCK, so that a FIFO
// or device at the name never holds the open. Where others may write the
// directory, a link is followed only when the door's user or the
// directory's owner made it; -1 with errno when the open fails.
int OpenGuarded(const std::string& local, int flags, const char* operation, bool& trap,
                const DirectoryLook& here) {
    trap = here.othersMayWrite;
    flags |= O_NONBLOCK;
    if (!trap || (flags & O_NOFOLLOW) != 0)
        return OpenMakingOwnFile(local, flags);
    const int fd = OpenMakingOwnFile(local, flags | O_NOFOLLOW);
    if (fd >= 0 || errno != ELOOP)
        return fd;
    struct stat link {};
    if (lstat(local.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    if (link.st_uid != geteuid() && link.st_uid != here.owner)
        Refuse(-1, operation, local,
               "it is a link of user " + std::to_string(link.st_uid) +
                   " in a directory other users may write");
    trap = false;  // the sysop's own link: what it leads to is his choice
    return OpenMakingOwnFile(local, flags);
}

// Opens `local`, a name already found in the current directory.
int OpenResolved(const std::string& local, int flags, Whose whose, const DirectoryLook& here,
                 int64_t* size = nullptr) {
    const char* operation = OperationOf(flags);
    // A file made here is the door's own: private, or its directory's group's.
    bool trap = false;
    const int fd = OpenGuarded(local, flags, operation, trap, here);
    if (fd < 0)
        RaiseSystemError(operation, local);
    const int64_t length = CheckOpened(fd, operation, local, whose, trap);
    if (size != nullptr)
        *size = length;
    return fd;
}

// Opens `name` of the current directory; `local` receives the name found.
// An open for reading or writing tries the name as written first: only a
// name that is not there is looked up in another case. One that may create
// the file finds its name first, so that it is made where it belongs.
int OpenLocal(std::string_view name, int flags, std::string& local, const DirectoryLook& here,
              int64_t* size = nullptr) {
    const char* operation = OperationOf(flags);
    if ((flags & O_CREAT) == 0 && !name.empty() && name.find('/') == std::string_view::npos &&
        name.find('\\') == std::string_view::npos) {
        std::string exact(name);
        bool trap = false;
        const int fd = OpenGuarded(exact, flags, operation, trap, here);
        if (fd >= 0) {
            const int64_t length = CheckOpened(fd, operation, exact, Whose::Any, trap);
            if (size != nullptr)
                *size = length;
            local = std::move(exact);
            return fd;
        }
        if (errno != ENOENT)
            RaiseSystemError(operation, exact);
    }
    local = LocalName(name, operation);
    return OpenResolved(local, flags, Whose::Any, here, size);
}

// Reads up to `count` bytes at `at`, fewer where the file ends; false
// (errno set) when a read fails.
bool ReadAllAt(int fd, char* bytes, size_t count, off_t at, size_t& got) {
    got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, bytes + got, count - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Writes all of `count` bytes at `at`; false (errno set) when a write fails.
bool WriteAllAt(int fd, const char* bytes, size_t count, off_t at, size_t& done) {
    done = 0;
    while (done < count) {
        ssize_t put = pwrite(fd, bytes + done, count - done, at + static_cast<off_t>(done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// Gives the new file `fd` the owner and group of `old`, as far as the door's
// user may: root gives any, another user only a group he belongs to. What
// cannot be kept is said once per file in the call log (the host game's
// user may be locked out of the file it owned).
void KeepOwner(int fd, const struct stat& old, const std::string& target) {
    struct stat now;
    if (fstat(fd, &now) != 0)
        return;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid)
        return;
    if (fchown(fd, old.st_uid, old.st_gid) == 0)
        return;
    const int code = LastSystemError();
    if (now.st_gid != old.st_gid && fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0)
        now.st_gid = old.st_gid;
    static std::vector<std::string> told;  // process-wide: said once per file
    if (std::find(told.begin(), told.end(), target) != told.end())
        return;
    told.push_back(target);
    std::string kept = "owner " + std::to_string(now.st_uid) + " group " +
                       std::to_string(now.st_gid) + " instead of owner " +
                       std::to_string(old.st_uid) + " group " + std::to_string(old.st_gid);
    CallLogWrite("Warning: " + target + " is replaced with " + kept + ": " +
                 DescribeFailure("chown", target, code) + " (said once per file)");
}

}  // namespace

DirectoryLook LookAtCurrentDirectory() {
    DirectoryLook here;
    struct stat st {};
    if (stat(".", &st) != 0)
        return here;  // the open that follows fails on its own
    here.owner = st.st_uid;
    here.othersMayWrite =
        (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && !InGroup(st.st_gid));
    NoteDirectoryLook(".", st);  // the mode of the files made here, when not looked at yet
    return here;
}

DosFile DosFile::Open(std::string_view name, OpenMode mode) {
    return Open(name, mode, LookAtCurrentDirectory());
}

DosFile DosFile::Open(std::string_view name, OpenMode mode, const DirectoryLook& here) {
    std::string local;
    int64_t size = -1;
    int fd = OpenLocal(name, mode == OpenMode::Read ? O_RDONLY : O_RDWR, local, here, &size);
    LogFileOperation(mode == OpenMode::Read ? "open for reading" : "open for writing", local, "ok");
    DosFile file(fd, std::move(local));
    file.sizeWhenOpened_ = size;
    return file;
}

std::optional<DosFile> DosFile::OpenIfExists(std::string_view name, OpenMode mode,
                                             const DirectoryLook& here) {
    // The search would find the name as written (a regular file counts as a
    // file), and the open tries it first and takes it as it is: the same
    // file. Anything else (no such name, a directory, a FIFO, a directory
    // others may write) goes the long way, with its errors.
    if (!here.othersMayWrite && IsPlainName(name)) {
        std::string exact(name);
        const int fd =
            OpenMakingOwnFile(exact, (mode == OpenMode::Read ? O_RDONLY : O_RDWR) | O_NONBLOCK);
        if (fd >= 0) {
            struct stat st;
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                LogFileOperation(mode == OpenMode::Read ? "open for reading" : "open for writing",
                                 exact, "ok");
                DosFile file(fd, std::move(exact));
                file.sizeWhenOpened_ = static_cast<int64_t>(st.st_size);
                return file;
            }
            close(fd);
        }
    }
    if (!AnyFileMatches(name, kAttrAnyEntry))  // FileExists
        return std::nullopt;
    return Open(name, mode, here);
}

DosFile DosFile::OpenOrCreate(std::string_view name) {
    std::string local;
    int fd = OpenLocal(name, O_RDWR | O_CREAT | O_NOFOLLOW, local, LookAtCurrentDirectory());
    LogFileOperation("open or create", local, "ok");
    return DosFile(fd, std::move(local));
}

DosFile DosFile::OpenOrCreateOwn(std::string_view name) {
    const std::string local = LocalName(name, "open or create");
    const int fd = OpenResolved(local, O_RDWR | O_CREAT | O_NOFOLLOW, Whose::OwnOnly,
                                LookAtCurrentDirectory());
    LogFileOperation("open or create", local, "ok");
    return DosFile(fd, local);
}

DosFile DosFile::Create(std::string_view name) {
    std::string local = LocalName(name, "create");
    // A link or a stale file at the name goes first, so that O_EXCL makes the
    // file here and nowhere else. A directory stays (EISDIR).
    if (unlink(local.c_str()) != 0 && errno != ENOENT)
        RaiseSystemError("create", local);
    int fd = OpenResolved(local, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, Whose::Any,
                          LookAtCurrentDirectory());
    LogFileOperation("create", local, "ok");
    return DosFile(fd, std::move(local));
}

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      sizeWhenOpened_(std::exchange(other.sizeWhenOpened_, -1)) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        sizeWhenOpened_ = std::exchange(other.sizeWhenOpened_, -1);
    }
    return *this;
}

void DosFile::Fail(std::string_view operation, int code) const {
    RaiseFileError(code, operation, name_);
}

DosFile::~DosFile() {
    if (fd_ >= 0)
        close(fd_);
}

void DosFile::Read(void* buffer, size_t count) {
    if (ReadSome(buffer, count) != count)
        Fail("read", kErrorReadPastEnd);
}

size_t DosFile::ReadSome(void* buffer, size_t count) {
    return ReadSomeEndingAt(buffer, count, count);
}

size_t DosFile::ReadSomeEndingAt(void* buffer, size_t count, size_t knownEnd) {
    if (fd_ < 0)
        Fail("use", EBADF);
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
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
        // A read that asked for more and stopped at `knownEnd` met the end
        // there: no read that finds nothing follows.
        if (done == knownEnd)
            break;
    }
    LogFileOperation("read", name_,
                     std::to_string(done) + " of " + std::to_string(count) + " bytes");
    return done;
}

void DosFile::Write(const void* buffer, size_t count) {
    if (fd_ < 0)
        Fail("use", EBADF);
    if (count == 0)
        return;
    ConfirmHeldLock();
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    struct stat st;
    if (at < 0 || fstat(fd_, &st) != 0)
        Fail("write", LastSystemError());
    // The bytes that this write covers and the file already holds: what goes
    // back if the write stops part-way.
    std::string old;
    if (at < st.st_size) {
        old.resize(std::min(count, static_cast<size_t>(st.st_size - at)));
        size_t got = 0;
        if (!ReadAllAt(fd_, old.data(), old.size(), at, got))
            Fail("read", LastSystemError());
        old.resize(got);  // cut meanwhile: nothing more to put back
    }
    size_t done = 0;
    if (WriteAllAt(fd_, static_cast<const char*>(buffer), count, at, done)) {
        if (lseek(fd_, at + static_cast<off_t>(count), SEEK_SET) < 0)
            Fail("seek", LastSystemError());
        LogFileOperation("write", name_, std::to_string(count) + " bytes");
        return;
    }
    const int code = LastSystemError();
    if (done > 0) {
        // Best effort: the old bytes and the old length; the error raised is
        // the write's own.
        size_t back = 0;
        WriteAllAt(fd_, old.data(), std::min(old.size(), done), at, back);
        if (at + static_cast<off_t>(done) > st.st_size) {
            while (ftruncate(fd_, st.st_size) != 0 && errno == EINTR) {
            }
        }
    }
    Fail("write", code);
}

void DosFile::Seek(int64_t position) {
    if (fd_ < 0)
        Fail("use", EBADF);
    if (position < 0)
        Fail("seek", EINVAL);
    if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0)
        Fail("seek", LastSystemError());
}

int64_t DosFile::Position() const {
    if (fd_ < 0)
        Fail("use", EBADF);
    off_t at = lseek(fd_, 0, SEEK_CUR);
    if (at < 0)
        Fail("seek", LastSystemError());
    return static_cast<int64_t>(at);
}

int64_t DosFile::Size() const {
    if (fd_ < 0)
        Fail("use", EBADF);
    struct stat st;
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

void DosFile::Truncate(int64_t length) {
    if (fd_ < 0)
        Fail("use", EBADF);
    int result = 0;
    do {
        result = ftruncate(fd_, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        Fail("truncate", LastSystemError());
}

void DosFile::Close() {
    if (fd_ < 0)
        Fail("use", EBADF);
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
    if (rename(source.c_str(), target.c_str()) != 0)
        RaiseSystemError("rename", source + " to " + target);
    LogFileOperation("rename", source + " to " + target, "ok");
}

void ReplaceFile(std::string_view name, std::string_view tmpName, std::string_view bytes,
                 std::string_view likeFile) {
    FileReplacement replacement(name, tmpName, likeFile);
    replacement.Write(bytes.data(), bytes.size());
    replacement.Commit();
}

FileReplacement::FileReplacement(std::string_view name, std::string_view tmpName,
                                 std::string_view likeFile)
    : target_(LocalName(name, "replace")), tmp_(LocalName(tmpName, "create")) {
    // The new file gets the owner, group and permissions of the one it
    // replaces (or of `likeFile`); a new name gets the door's own
    // (OwnFiles.h).
    const std::string model = likeFile.empty() ? target_ : LocalName(likeFile, "replace");
    struct stat old;
    bool replacing = stat(model.c_str(), &old) == 0;
    if (!replacing && errno != ENOENT)
        RaiseSystemError("replace", model);
    try {
        file_ = DosFile::Create(tmp_);
    } catch (const RuntimeError&) {
        unlink(tmp_.c_str());
        throw;
    }
    if (!replacing)
        return;
    KeepOwner(file_.Descriptor(), old, target_);
    // After the owner: a change of owner may clear mode bits.
    if (fchmod(file_.Descriptor(), old.st_mode & 0777) != 0) {
        int code = LastSystemError();
        file_ = DosFile();
        unlink(tmp_.c_str());
        RaiseFileError(code, "create", tmp_);
    }
}

FileReplacement::~FileReplacement() {
    if (committed_)
        return;
    file_ = DosFile();     // closed without raising
    unlink(tmp_.c_str());  // a half-written file must not stay behind
}

void FileReplacement::Write(const void* bytes, size_t count) {
    file_.Write(bytes, count);
}

void FileReplacement::Flush() {
    file_.Sync();
    file_.Close();
    flushed_ = true;
}

void FileReplacement::Commit() {
    FlushGameDirectory(CommitLeavingDirectory());
}

std::string FileReplacement::CommitLeavingDirectory() {
    if (!flushed_)
        Flush();
    ConfirmHeldLock();
    if (rename(tmp_.c_str(), target_.c_str()) != 0)
        RaiseFileError(LastSystemError(), "rename", tmp_ + " to " + target_);
    committed_ = true;
    LogFileOperation("replace", target_, "through " + tmp_);
    return target_;
}

void FlushGameDirectory(const std::string& replaced) {
    int code = 0;
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        code = LastSystemError();
    } else {
        if (fsync(dir) != 0)
            code = LastSystemError();
        close(dir);
    }
    if (code != 0) {
        std::string warning = "Warning: " + replaced +
                              " is replaced, but the directory was not flushed to the disk (" +
                              DescribeFailure("sync", "the game directory", code) +
                              "): a power loss may bring back the old " + replaced;
        CallLogWrite(warning);
        fileWarnings.push_back(std::move(warning));
    }
}

std::vector<std::string> TakeFileWarnings() {
    return std::exchange(fileWarnings, {});
}

std::string ReadWholeFile(std::string_view name, const DirectoryLook& here) {
    DosFile file = DosFile::Open(name, OpenMode::Read, here);
    std::string bytes;
    char chunk[65536];
    // The first read stops where the file ended at the open when it gets
    // exactly that much (a regular file's read is short only at its end); a
    // file that grew since is read on to its end.
    size_t knownEnd = sizeof chunk;
    if (file.SizeWhenOpened() >= 0 && static_cast<uint64_t>(file.SizeWhenOpened()) < sizeof chunk)
        knownEnd = static_cast<size_t>(file.SizeWhenOpened());
    for (;;) {
        size_t got =
            file.ReadSomeEndingAt(chunk, sizeof chunk, std::exchange(knownEnd, sizeof chunk));
        bytes.append(chunk, got);
        if (got < sizeof chunk)
            break;  // ReadSome reads on to the end of the file
    }
    file.Close();
    return bytes;
}
