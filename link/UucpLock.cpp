// UUCP lock files. The lock is made whole under a scratch name and linked to
// its real name, which fails when the name exists: two programs that try at
// once cannot both win, and no half-written lock is ever seen.
#include "link/UucpLock.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

bool ProcessRuns(pid_t pid) {
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

int WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t put = write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return put < 0 ? errno : ENOSPC;
        done += static_cast<size_t>(put);
    }
    return 0;
}

// A lock without a pid that is only seconds old may be one that another
// program is still writing; it is left alone.
bool JustMade(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && time(nullptr) - info.st_mtime < 10;
}

// Writes the scratch file with our pid; 0 or the errno.
int WriteScratch(const std::string& scratch) {
    int fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno;
    char text[16];
    int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    int error = WriteAll(fd, text, static_cast<size_t>(length));
    // Readable by every serial program, whatever the umask.
    if (error == 0 && fchmod(fd, 0644) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        unlink(scratch.c_str());
    return error;
}

}  // namespace

std::string UucpLockDirectoryFor(const char* setting) {
    return setting != nullptr && *setting != '\0' ? setting : kDefaultUucpLockDir;
}

std::string UucpLockName(const std::string& devicePath) {
    std::string path = devicePath;
    char resolved[PATH_MAX];
    if (realpath(devicePath.c_str(), resolved) != nullptr)
        path = resolved;
    size_t slash = path.find_last_of('/');
    return "LCK.." + (slash == std::string::npos ? path : path.substr(slash + 1));
}

pid_t UucpLockHolder(const std::string& lockPath) {
    int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    char text[32] = {};
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return 0;
    if (got == 4 && std::memchr(text, '\0', 4) != nullptr) {
        // The old binary form: the pid as the machine's int. A pid is below
        // 2^22, so its top byte is always zero, while text never holds one;
        // pid 13874 is the bytes "26\0\0" and must not be read as 26.
        int binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        return binary > 0 ? binary : 0;
    }
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    if (end != text && (*end == '\n' || *end == '\0' || *end == ' '))
        return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
    return 0;
}

UucpLockOutcome UucpLockTake(const std::string& directory, const std::string& devicePath) {
    UucpLockOutcome outcome;
    outcome.path = directory + "/" + UucpLockName(devicePath);
    const std::string scratch = directory + "/LTMP." + std::to_string(getpid());
    unlink(scratch.c_str());
    outcome.failedAt = outcome.path;
    if (int error = WriteScratch(scratch); error != 0) {
        outcome.error = error;
        outcome.failedAt = scratch;
        return outcome;
    }
    // Two rounds: the second after a stale lock has been removed.
    for (int round = 0; round < 2; ++round) {
        if (link(scratch.c_str(), outcome.path.c_str()) == 0) {
            outcome.result = UucpLockResult::Taken;
            break;
        }
        if (errno != EEXIST) {
            outcome.error = errno;
            break;
        }
        pid_t holder = UucpLockHolder(outcome.path);
        if (holder == getpid()) {
            // Left by an earlier process of the same number: it is gone.
            outcome.result = UucpLockResult::Taken;
            break;
        }
        if (ProcessRuns(holder) || (holder == 0 && JustMade(outcome.path))) {
            outcome.result = UucpLockResult::HeldBy;
            outcome.holder = holder;
            break;
        }
        // A lock of a process that is gone (or an empty, unreadable one).
        if (unlink(outcome.path.c_str()) != 0 && errno != ENOENT) {
            outcome.error = errno;
            break;
        }
        outcome.error = EEXIST;
    }
    unlink(scratch.c_str());
    return outcome;
}

void UucpLockRelease(const std::string& lockPath) {
    if (!lockPath.empty() && UucpLockHolder(lockPath) == getpid())
        unlink(lockPath.c_str());
}
