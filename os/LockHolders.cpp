// Reading /proc/locks. A line reads
//   "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF"
// (a blocked waiter has "->" after the number): kind, mode, access, pid,
// then major:minor in hexadecimal and the inode in decimal.
#include "os/LockHolders.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

pid_t LockHolderIn(std::string_view procLocks, dev_t device, ino_t inode) {
    std::istringstream lines{std::string(procLocks)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, where;
        words >> number;
        if (!(words >> kind) || kind == "->")
            continue;  // a waiter, not a holder
        if (!(words >> mode >> access >> pid >> where))
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long node = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &node) != 3)
            continue;
        if (makedev(major, minor) != device || node != static_cast<unsigned long long>(inode))
            continue;
        long holder = std::strtol(pid.c_str(), nullptr, 10);
        if (holder > 0)
            return static_cast<pid_t>(holder);
    }
    return 0;
}

pid_t LockHolderOf(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0)
        return 0;
    std::ifstream in("/proc/locks");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pid_t holder = LockHolderIn(text, info.st_dev, info.st_ino);
    return holder == getpid() ? 0 : holder;
}
