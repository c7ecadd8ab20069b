// The game directory's file system. statfs gives a number that names most
// types at once, so a local disk costs that one call; FUSE file systems all
// share one number and name themselves only in the mount table, which is
// read for them (and for numbers not in the table) alone.
#include "os/FileSystemType.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace {

struct KnownType {
    int64_t magic;
    const char* type;
    FileSystemKind kind;
};

constexpr int64_t kFuseMagic = 0x65735546;

// The numbers of <linux/magic.h> and the file systems' own headers.
constexpr std::array<KnownType, 36> kKnownTypes = {{
    {0xEF53, "ext2/ext3/ext4", FileSystemKind::Local},
    {0x58465342, "xfs", FileSystemKind::Local},
    {0x9123683E, "btrfs", FileSystemKind::Local},
    {0x01021994, "tmpfs", FileSystemKind::Local},
    {0x858458F6, "ramfs", FileSystemKind::Local},
    {0x794C7630, "overlay", FileSystemKind::Local},
    {0x2FC12FC1, "zfs", FileSystemKind::Local},
    {0xF2F52010, "f2fs", FileSystemKind::Local},
    {0x3153464A, "jfs", FileSystemKind::Local},
    {0x52654973, "reiserfs", FileSystemKind::Local},
    {0xCA451A4E, "bcachefs", FileSystemKind::Local},
    {0x4D44, "vfat", FileSystemKind::Local},
    {0x2011BAB0, "exfat", FileSystemKind::Local},
    {0x7366746E, "ntfs3", FileSystemKind::Local},
    {0x5346544E, "ntfs", FileSystemKind::Local},
    {0x73717368, "squashfs", FileSystemKind::Local},
    {0x9660, "iso9660", FileSystemKind::Local},
    {0x15013346, "udf", FileSystemKind::Local},
    {0x137D, "ext", FileSystemKind::Local},
    {0x482B, "hfsplus", FileSystemKind::Local},
    {0x24051905, "ubifs", FileSystemKind::Local},
    {0x6969, "nfs", FileSystemKind::Network},
    {0x517B, "smbfs", FileSystemKind::Network},
    {0xFF534D42, "cifs", FileSystemKind::Network},
    {0xFE534D42, "smb3", FileSystemKind::Network},
    {0x00C36400, "ceph", FileSystemKind::Network},
    {0x5346414F, "afs", FileSystemKind::Network},
    {0x6B414653, "afs", FileSystemKind::Network},
    {0x73757245, "coda", FileSystemKind::Network},
    {0x7461636F, "ocfs2", FileSystemKind::Network},
    {0x01161970, "gfs2", FileSystemKind::Network},
    {0x0BD00BD0, "lustre", FileSystemKind::Network},
    {0x01021997, "9p", FileSystemKind::Network},
    {0x47504653, "gpfs", FileSystemKind::Network},
    {0x013111A8, "ibrix", FileSystemKind::Network},
    {0xBEEFDEAD, "snfs", FileSystemKind::Network},
}};

// FUSE file systems whose locks stay on the host that takes them: the
// kernel keeps such locks itself when the file system does not serve them.
constexpr std::array<const char*, 1> kNoSharedLocks = {{"fuse.sshfs"}};

// Mount table types known by name when statfs's number is not in the table.
constexpr std::array<const char*, 8> kNetworkTypes = {
    {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "glusterfs", "9p"}};

bool StartsWith(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

// Field `n` (0-based, split at single spaces) of a mountinfo line.
std::string_view Field(std::string_view line, int n) {
    for (int i = 0; i < n; ++i) {
        const size_t space = line.find(' ');
        if (space == std::string_view::npos)
            return {};
        line.remove_prefix(space + 1);
    }
    return line.substr(0, line.find(' '));
}

std::string HexText(int64_t number) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(number));
    return hex;
}

std::string ReadMountTable() {
    std::string text;
    const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

}  // namespace

FileSystemInfo ClassifyFileSystem(int64_t magic, std::string_view mountType) {
    const std::string named(mountType);
    if (magic == kFuseMagic) {
        const std::string type = named.empty() ? "fuse" : named;
        for (const char* none : kNoSharedLocks)
            if (type == none)
                return {type, FileSystemKind::NoSharedLocks};
        // fuseblk: a FUSE driver of a disk of this host (ntfs-3g).
        if (type == "fuseblk")
            return {type, FileSystemKind::Local};
        return {type, FileSystemKind::Network};
    }
    for (const KnownType& known : kKnownTypes)
        if (known.magic == magic)
            return {known.type, known.kind};
    if (named.empty())
        return {"unknown (" + HexText(magic) + ")", FileSystemKind::Unknown};
    for (const char* network : kNetworkTypes)
        if (named == network)
            return {named, FileSystemKind::Network};
    if (StartsWith(named, "fuse"))
        return {named, FileSystemKind::Network};
    return {named, FileSystemKind::Unknown};
}

std::string MountTypeOfDevice(std::string_view mountinfo, unsigned major, unsigned minor) {
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    std::string found;
    while (!mountinfo.empty()) {
        const size_t end = mountinfo.find('\n');
        const std::string_view line = mountinfo.substr(0, end);
        mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
        if (Field(line, 2) != device)
            continue;
        // The optional fields end at " - "; the type follows.
        const size_t dash = line.find(" - ");
        if (dash == std::string_view::npos)
            continue;
        // The last mount of the device wins: it is the one on top.
        found = std::string(Field(line.substr(dash + 3), 0));
    }
    return found;
}

FileSystemInfo FileSystemOf(const char* dir) {
    struct statfs fs = {};
    if (statfs(dir, &fs) != 0)
        return {"unknown", FileSystemKind::Unknown};
    const auto magic = static_cast<int64_t>(static_cast<uint32_t>(fs.f_type));
    for (const KnownType& known : kKnownTypes)
        if (known.magic == magic)
            return {known.type, known.kind};
    struct stat st = {};
    std::string mountType;
    if (stat(dir, &st) == 0)
        mountType = MountTypeOfDevice(ReadMountTable(), major(st.st_dev), minor(st.st_dev));
    return ClassifyFileSystem(magic, mountType);
}

SharedUse SharedUseOf(const char* value) {
    if (value == nullptr || *value == '\0')
        return SharedUse::Unsaid;
    if (std::strcmp(value, "one-host") == 0)
        return SharedUse::OneHost;
    if (std::strcmp(value, "several-hosts") == 0)
        return SharedUse::SeveralHosts;
    return SharedUse::Unknown;
}
