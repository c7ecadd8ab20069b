// The socket directory, its checks, and the names of the sockets in it.
#include "monitor/MonitorPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::string_view kSuffix = ".sock";
// Hex digits in a 64-bit hash; it must match the width in GameDirKey's format, or the key would be
// cut short.
constexpr size_t kKeyLength = 16;

// The mask leaves at most four octal digits, so the text fits: a directory's 040755 becomes
// "0755".
std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

// An explicit setting wins and is taken as it stands; an empty one counts as unset. A relative XDG
// value is passed over, and the last resort carries the uid, so that users do not share a name:
// uid 1000 gets /tmp/zevur-1000.
std::string MonitorSocketDir(const char* monitorDir, const char* xdgRuntimeDir, uid_t uid) {
    if (monitorDir != nullptr && *monitorDir != '\0') {
        return monitorDir;
    }
    if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] == '/') {
        return std::string(xdgRuntimeDir) + "/zevur";
    }
    return "/tmp/zevur-" + std::to_string(uid);
}

std::string UnitMonitorDir() {
    return ZEVUR_RUN_DIR;
}

std::vector<std::string> MonitorSearchDirs(const char* monitorDir, const char* xdgRuntimeDir,
                                           uid_t uid, std::optional<uid_t> unitDirOwner,
                                           uid_t gameDirOwner) {
    std::vector<std::string> dirs{MonitorSocketDir(monitorDir, xdgRuntimeDir, uid)};
    // An explicit setting is the whole search; no other directory is added to it.
    if (monitorDir != nullptr && *monitorDir != '\0') {
        return dirs;
    }
    const auto add = [&dirs](const std::string& dir) {
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) {
            dirs.push_back(dir);
        }
    };
    if (unitDirOwner && (*unitDirOwner == uid || uid == 0)) {
        add(UnitMonitorDir());
    }
    // With both settings null this gives the /tmp name of the game's owner, since root's own
    // environment says nothing about that user's.
    if (uid == 0 && gameDirOwner != 0) {
        add(MonitorSocketDir(nullptr, nullptr, gameDirOwner));
    }
    return dirs;
}

bool MonitorDisabled(const char* monitorSetting) {
    return monitorSetting != nullptr && std::strcmp(monitorSetting, "none") == 0;
}

// Returns a descriptor that the caller must close, with `why` emptied, or -1 with the reason in
// `why`.
int OpenMonitorDir(const std::string& dir, bool create, std::string& why) {
    // Looked at through a descriptor opened without following a link, so
    // that what is checked is what the name is. It is made only when it is
    // missing: a mkdir of a name that is there still takes the lock of the
    // directory above, where every process making files in /tmp queues too.
    const auto openDir = [&dir] {
        return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    };
    int fd = openDir();
    if (fd < 0 && errno == ENOENT && create) {
        // EEXIST means another process made the name after the first open failed; the second open
        // and the checks below judge it like any other.
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            why = dir + ": " + std::strerror(errno);
            return -1;
        }
        fd = openDir();
    }
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) {
            struct stat st {};
            // This only picks the wording; a link is refused either way.
            if (lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                why = dir + " is a symbolic link";
                return -1;
            }
            why = dir + " is not a directory";
            return -1;
        }
        why = dir + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        why = dir + ": " + std::strerror(errno);
    } else if (st.st_uid != geteuid() && !(geteuid() == 0 && !create)) {
        // Root may look into another user's directory (to watch his doors),
        // never make his sockets there.
        why = dir + " belongs to user " + std::to_string(st.st_uid) + ", not to user " +
              std::to_string(geteuid());
    } else if ((st.st_mode & 077) != 0) {
        // Any group or other bit is enough: 0750 & 077 leaves 050.
        why = dir + " has mode " + Octal(st.st_mode) + "; only its owner may enter it (0700)";
    } else {
        why.clear();
        return fd;
    }
    close(fd);
    return -1;
}

// An empty result means the directory passed.
std::string PrepareMonitorDir(const std::string& dir, bool create) {
    std::string why;
    const int fd = OpenMonitorDir(dir, create, why);
    if (fd >= 0) {
        close(fd);
    }
    return why;
}

// The name is looked up in the directory already opened and checked, even if its path has since
// been renamed. The result works only in this process and while `dirFd` stays open.
std::string PathInOpenDir(int dirFd, std::string_view name) {
    return "/proc/self/fd/" + std::to_string(dirFd) + "/" + std::string(name);
}

// FNV-1a over the device and the inode, eight bytes each, little-endian.
std::string GameDirKey(uint64_t device, uint64_t inode) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (uint64_t value : {device, inode}) {
        for (int i = 0; i < 8; ++i) {
            // Shifting takes the low byte first on any machine: 0x1234 feeds 0x34, 0x12, then six
            // zeros.
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 0x100000001b3ULL;
        }
    }
    char text[kKeyLength + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// stat follows links, so every path to one directory gives the same key.
std::optional<std::string> GameDirKeyOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return GameDirKey(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

std::string MonitorSocketName(std::string_view key, int node) {
    return std::string(key) + "-" + std::to_string(node) + std::string(kSuffix);
}

std::optional<int> NodeOfMonitorSocketName(std::string_view name, std::string_view key) {
    // The length test comes first and keeps the index and substr calls below in range; with a
    // 16-character key a name needs at least 23 characters.
    if (name.size() <= key.size() + 1 + kSuffix.size() || name.substr(0, key.size()) != key ||
        name[key.size()] != '-' || name.substr(name.size() - kSuffix.size()) != kSuffix) {
        return std::nullopt;
    }
    const std::string_view digits =
        name.substr(key.size() + 1, name.size() - key.size() - 1 - kSuffix.size());
    if (digits.empty() || digits.size() > 3) {
        return std::nullopt;
    }
    int node = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        node = node * 10 + (c - '0');
    }
    // Building the name again catches "007": it reads as 7, whose name ends in "-7.sock".
    if (node > 255 || MonitorSocketName(key, node) != name) {
        return std::nullopt;  // leading zeros are another name
    }
    return node;
}

bool MonitorPeerAllowed(uid_t peer, uid_t self) {
    return peer == self || peer == 0;
}

// For root with a directory of uid 1000, a door run by 1000 or root passes and one run by 1001
// does not. For other users `dirOwner` changes nothing.
bool MonitorDoorAllowed(uid_t peer, uid_t self, uid_t dirOwner) {
    return MonitorPeerAllowed(peer, self) || (self == 0 && peer == dirOwner);
}
