// The mode and group of the files the door makes. A private directory (the
// usual case) costs nothing beyond the one open: the file is made 0600 by
// open itself. A shared one is made exclusively, so that only a file this
// call made is given the group's mode, never one that was there.
#include "os/OwnFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace {

constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kSharedMode = 0660;

struct DirectoryChoice {
    bool shared = false;
    gid_t group = 0;
    bool setGroupId = false;  // the kernel gives new files the group itself
};

std::map<std::string, DirectoryChoice>& Choices() {
    // Process-wide: what a directory is judged to be is a fact of the
    // file system, looked at once by whichever file is made there first.
    static std::map<std::string, DirectoryChoice> choices;
    return choices;
}

DirectoryChoice ChoiceOf(const struct stat& st) {
    DirectoryChoice choice;
    if (S_ISDIR(st.st_mode) && (st.st_mode & S_IWGRP) != 0) {
        choice.shared = true;
        choice.group = st.st_gid;
        choice.setGroupId = (st.st_mode & S_ISGID) != 0;
    }
    return choice;
}

const DirectoryChoice& ChoiceFor(const std::string& dir) {
    auto& choices = Choices();
    auto found = choices.find(dir);
    if (found != choices.end())
        return found->second;
    struct stat st {};
    const DirectoryChoice choice = stat(dir.c_str(), &st) == 0 ? ChoiceOf(st) : DirectoryChoice{};
    return choices.emplace(dir, choice).first->second;
}

int OpenRetried(const std::string& path, int flags, mode_t mode) {
    int fd = -1;
    do {
        fd = open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A file just made in a shared directory: the directory's group (when the
// kernel did not give it already) and the group's mode. Where the group
// cannot be given (the door's user is no member), the file stays private.
void ShareWithGroup(int fd, const DirectoryChoice& choice) {
    if (!choice.setGroupId && getegid() != choice.group &&
        fchown(fd, static_cast<uid_t>(-1), choice.group) != 0)
        return;
    while (fchmod(fd, kSharedMode) != 0 && errno == EINTR) {
    }
}

}  // namespace

void NoteDirectoryLook(const std::string& dir, const struct stat& st) {
    Choices().emplace(dir, ChoiceOf(st));  // an earlier look stays
}

mode_t OwnFileModeIn(const std::string& dir) {
    return ChoiceFor(dir).shared ? kSharedMode : kPrivateMode;
}

std::string DirectoryOfPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

int OpenMakingOwnFile(const std::string& path, int flags) {
    flags |= O_CLOEXEC | O_NOCTTY;
    if ((flags & O_CREAT) == 0)
        return OpenRetried(path, flags, 0);
    const DirectoryChoice& choice = ChoiceFor(DirectoryOfPath(path));
    if (!choice.shared)
        return OpenRetried(path, flags, kPrivateMode);
    // Shared: a file that is there is opened as it is; one that is not is
    // made here, exclusively, and then given to the group.
    const int existing = flags & ~(O_CREAT | O_EXCL);
    for (int attempt = 0; attempt < 4; ++attempt) {
        if ((flags & O_EXCL) == 0) {
            const int fd = OpenRetried(path, existing, 0);
            if (fd >= 0 || errno != ENOENT)
                return fd;
        }
        const int fd = OpenRetried(path, existing | O_CREAT | O_EXCL, kPrivateMode);
        if (fd >= 0) {
            ShareWithGroup(fd, choice);
            return fd;
        }
        if (errno != EEXIST || (flags & O_EXCL) != 0)
            return -1;
    }
    errno = EEXIST;
    return -1;
}
