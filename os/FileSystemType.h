// What the game directory is on, and what that means for nodes on several
// hosts: the file system's type from statfs (and, for FUSE and types the
// door does not know by number, from the mount table), whether its locks
// reach other hosts, and the sysop's word on how the directory is shared
// (ZEVUR_SHARED_FS).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class FileSystemKind {
    Local,          // a disk or memory of this host
    Network,        // network or cluster: shared safely only as the README says
    NoSharedLocks,  // its locks never reach another host (sshfs)
    Unknown,        // not known to the door
};

struct FileSystemInfo {
    std::string type;  // "ext2/ext3/ext4", "fuse.glusterfs", "nfs"...
    FileSystemKind kind = FileSystemKind::Unknown;
};

// The type and kind for a statfs magic number and, when the number leaves
// it open (FUSE, an unknown number), the mount table's type ("" if none
// was found).
FileSystemInfo ClassifyFileSystem(int64_t magic, std::string_view mountType);

// The mount table's type of the mount with device number `major:minor`,
// from the text of /proc/self/mountinfo; "" when no line has it.
std::string MountTypeOfDevice(std::string_view mountinfo, unsigned major, unsigned minor);

// The file system of directory `dir`: one statfs, and only where the
// number does not say it, a stat of `dir` and a read of the mount table.
// A statfs that fails gives type "unknown".
FileSystemInfo FileSystemOf(const char* dir);

// The sysop's word in ZEVUR_SHARED_FS.
enum class SharedUse {
    Unsaid,        // unset or empty
    OneHost,       // "one-host": no other host runs nodes on the directory
    SeveralHosts,  // "several-hosts": the setup follows the README's section
    Unknown,       // any other value
};
inline constexpr const char* kSharedFsSetting = "ZEVUR_SHARED_FS";
SharedUse SharedUseOf(const char* value);

// The README section the texts point to.
inline constexpr const char* kSeveralHostsSection = "README, section \"Several hosts\"";
