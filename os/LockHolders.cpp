// Reading /proc/locks. A line reads
//   "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF"
// (a blocked waiter has "->" after the number): kind, mode, access, pid,
// then major:minor in hexadecimal and the inode in decimal.
#include "os/LockHolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The words of one line, split at spaces and tabs. Parsed by hand rather
// than with the standard streams: those would link the C++ library's locale
// machinery into the door, whose set-up runs at every start.
std::vector<std::string_view> WordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t begin = line.find_first_not_of(" \t", at);
        if (begin == std::string_view::npos)
            break;
        const size_t end = std::min(line.find_first_of(" \t", begin), line.size());
        words.push_back(line.substr(begin, end - begin));
        at = end;
    }
    return words;
}

// The holder named by one line for (device, inode); 0 when it names another
// file, a waiter or no pid.
pid_t HolderOnLine(std::string_view line, dev_t device, ino_t inode) {
    const std::vector<std::string_view> words = WordsOf(line);
    // number, kind, mode, access, pid, where; a waiter has "->" as its kind
    if (words.size() < 6 || words[1] == "->")
        return 0;
    const std::string where(words[5]);
    unsigned major = 0, minor = 0;
    unsigned long long node = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &node) != 3)
        return 0;
    if (makedev(major, minor) != device || node != static_cast<unsigned long long>(inode))
        return 0;
    const long holder = std::strtol(std::string(words[4]).c_str(), nullptr, 10);
    return holder > 0 ? static_cast<pid_t>(holder) : 0;
}

}  // namespace

pid_t LockHolderIn(std::string_view procLocks, dev_t device, ino_t inode) {
    size_t at = 0;
    while (at < procLocks.size()) {
        size_t end = procLocks.find('\n', at);
        if (end == std::string_view::npos)
            end = procLocks.size();
        if (const pid_t holder = HolderOnLine(procLocks.substr(at, end - at), device, inode))
            return holder;
        at = end + 1;
    }
    return 0;
}

pid_t LockHolderOf(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0)
        return 0;
    std::string text;
    const int table = open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (table < 0)
        return 0;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(table, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(chunk, static_cast<size_t>(got));
    }
    close(table);
    pid_t holder = LockHolderIn(text, info.st_dev, info.st_ino);
    return holder == getpid() ? 0 : holder;
}
