// File stamps from the file's status, without opening it.
#include "platform/FileStamp.h"

#include <sys/stat.h>

#include <string>

#include "platform/Files.h"

// A failed stat, whatever its cause, and anything but a regular file both return the stamp before
// a field is filled in; a symbolic link is followed, so the stamp is its target's.
FileStamp StampOf(std::string_view name) {
    FileStamp stamp;
    const std::string local = ResolveFileName(name);
    struct stat st;
    if (stat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return stamp;
    stamp.exists = true;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<int64_t>(st.st_size);
    // Joined into one nanosecond count: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}
