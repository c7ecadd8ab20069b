// File stamps from the file's status, without opening it.
#include "os/FileStamp.h"

#include <sys/stat.h>
#include <time.h>

#include <string>

#include "os/Files.h"

namespace {

FileStamp StampOfStatus(const struct stat& st) {
    FileStamp stamp;
    // A directory, FIFO or device keeps the default stamp, so it compares equal to a missing file.
    if (!S_ISREG(st.st_mode))
        return stamp;
    stamp.exists = true;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<int64_t>(st.st_size);
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

}  // namespace

FileStamp StampOf(std::string_view name) {
    const std::string local = ResolveFileName(name);
    struct stat st;
    // stat follows a symbolic link, so the stamp is that of the file it leads to, as fstat gives
    // for a descriptor opened through the link.
    if (stat(local.c_str(), &st) != 0)
        return FileStamp{};
    return StampOfStatus(st);
}

FileStamp StampOfDescriptor(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return FileStamp{};
    return StampOfStatus(st);
}

int64_t FileClockNowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool StampSettledBefore(const FileStamp& stamp, int64_t clockNs) {
    // Strictly older: a time equal to the reading lies in the same tick, where another change
    // could leave the same stamp. The change time counts too, since a program can set the
    // modification time back.
    return stamp.exists && stamp.modifiedNs < clockNs && stamp.changedNs < clockNs;
}
