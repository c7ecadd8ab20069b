// What tells one state of a file from another without reading it: the file
// itself (device and inode, new with every replacement), its size and its
// change times. Used to know that a file is still exactly as this program
// last wrote it.
#pragma once

#include <cstdint>
#include <string_view>

struct FileStamp {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a file of the current directory (found as ResolveFileName
// finds it); exists is false when there is none or it cannot be looked at.
FileStamp StampOf(std::string_view name);
// The stamp of an open file, as StampOf gives it for the name it was opened
// under while that name still leads to it.
FileStamp StampOfDescriptor(int fd);

// The clock the file system stamps changes with (coarse real time), in
// nanoseconds. A stamp whose times are both older than a reading of it taken
// before a look at the file is settled: any later change of the file gives it
// other times. A stamp not older may still change without showing it (two
// changes in one tick of that clock).
int64_t FileClockNowNs();
bool StampSettledBefore(const FileStamp& stamp, int64_t clockNs);
