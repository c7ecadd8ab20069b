// The DOS-style directory search over the current directory: wildcard
// patterns matched without regard to case, the attribute byte that a DOS
// directory entry would carry, and the name under which a file copied from
// DOS in lower case is found.
//
// A directory that cannot be read (EIO, EMFILE, ENOMEM, ...) raises its
// errno. Taken for "no such file", it would make the callers create, cut or
// delete shared files on a guess.
//
// A name that exists as written is found without reading the directory; a
// scan is made only for a name that does not (its case may differ). The
// names of the last scan (with the entries' types) are kept with the
// directory's stamp and serve every later lookup while the stamp is
// unchanged: adding, removing or renaming an entry changes the directory's
// modification and change times, so one scan per start answers every lookup
// of a missing name (on this host's own disks and memory; where other hosts
// share the directory every lookup scans it, see DirectoryNames). A scan
// taken in the same tick of the file system's clock as the directory's last
// change is not kept, since a change in that tick would leave the stamp as
// it was.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>

#include "os/Files.h"
#include "os/SharedLockChecks.h"

namespace {

bool HoldsSeparator(std::string_view name) {
    return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos;
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    }
    return true;
}

// '*' matches any run of characters, '?' exactly one; case is ignored. As
// on DOS, a pattern ending in ".*" also matches a name without a dot, so
// "*.*" matches every name.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos &&
        WildcardMatch(pattern.substr(0, pattern.size() - 2), name)) {
        return true;
    }
    // Iterative glob with one backtrack point for the last '*'.
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The attribute byte of an entry: directory 10h, a regular file archive
// 20h, anything else (device, pipe, socket) system 04h; read-only 01h when
// the owner may not write; hidden 02h for names beginning with '.'.
uint8_t AttributeOf(const std::string& name, const struct stat& st) {
    uint8_t attr = 0;
    if (S_ISDIR(st.st_mode)) {
        attr |= kAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
        attr |= kAttrArchive;
    } else {
        attr |= kAttrSystem;
    }
    if ((st.st_mode & S_IWUSR) == 0)
        attr |= kAttrReadOnly;
    if (!name.empty() && name[0] == '.')
        attr |= kAttrHidden;
    return attr;
}

// A directory that cannot be read is named by its absolute path: "." says
// nothing to a sysop reading the call log of a unit.
[[noreturn]] void RaiseErrno(int code, std::string_view name = {}) {
    const std::string where = name.empty() ? CurrentDirectoryName() : std::string(name);
    RaiseFileError(code != 0 ? code : EIO, "search", where);
}

int64_t Nanoseconds(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The names of the last scan and the stamp of the directory they belong to.
// Process-wide: a cache of the working directory, which is the process's.
struct ScannedName {
    std::string name;
    // The entry's type as the directory told it (DT_REG, DT_DIR, DT_LNK, or
    // DT_UNKNOWN where the file system does not say). It cannot change while
    // the name stays: making the name something else removes or replaces the
    // entry, which changes the directory's stamp.
    unsigned char type = DT_UNKNOWN;
};

struct KeptScan {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    std::vector<ScannedName> names;
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
KeptScan keptScan;

bool StampMatches(const KeptScan& scan, const struct stat& st) {
    return scan.valid && scan.device == st.st_dev && scan.inode == st.st_ino &&
           scan.modifiedNs == Nanoseconds(st.st_mtim) && scan.changedNs == Nanoseconds(st.st_ctim);
}

// Every entry of the current directory except "." and "..", read from the
// directory itself, sorted by name so that a search gives the same order
// every time.
// The entries in one buffer of getdents64, each read field by field at the
// kernel's offsets.
void TakeEntries(const char* buffer, size_t length, std::vector<ScannedName>& names) {
    size_t at = 0;
    while (at < length) {
        unsigned short recordLength = 0;
        std::memcpy(&recordLength, buffer + at + offsetof(struct dirent64, d_reclen),
                    sizeof recordLength);
        unsigned char type = DT_UNKNOWN;
        std::memcpy(&type, buffer + at + offsetof(struct dirent64, d_type), sizeof type);
        const char* name = buffer + at + offsetof(struct dirent64, d_name);
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names.push_back(ScannedName{name, type});
        if (recordLength == 0)
            break;  // never from the kernel; no endless loop either way
        at += recordLength;
    }
}

// Read with getdents64 on a descriptor of its own: no buffer to size, so no
// look at the directory besides the one the caller made.
std::vector<ScannedName> ScanDirectory() {
    std::vector<ScannedName> names;
    int fd = -1;
    do {
        fd = open(".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        RaiseErrno(errno);
    alignas(struct dirent64) char buffer[32768];
    for (;;) {
        const ssize_t got = getdents64(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            close(fd);
            RaiseErrno(code);
        }
        if (got == 0)
            break;
        TakeEntries(buffer, static_cast<size_t>(got), names);
    }
    close(fd);
    std::sort(names.begin(), names.end(),
              [](const ScannedName& a, const ScannedName& b) { return a.name < b.name; });
    return names;
}

// The entries of the current directory, from the kept scan while the
// directory's stamp is unchanged.
const std::vector<ScannedName>& DirectoryNames() {
    if (SharedLockChecksOn()) {
        // A network or cluster file system may show this host a directory's
        // stamp from before another host's change: every lookup reads it.
        keptScan.valid = false;
        keptScan.names = ScanDirectory();
        return keptScan.names;
    }
    struct stat st;
    if (stat(".", &st) != 0)
        RaiseErrno(errno);
    if (StampMatches(keptScan, st))
        return keptScan.names;
    // The file system stamps a change with its coarse clock: a change made
    // after this reading gets a later time than the stamp kept here.
    timespec began{};
    clock_gettime(CLOCK_REALTIME_COARSE, &began);
    keptScan.valid = false;
    keptScan.names = ScanDirectory();
    keptScan.device = st.st_dev;
    keptScan.inode = st.st_ino;
    keptScan.modifiedNs = Nanoseconds(st.st_mtim);
    keptScan.changedNs = Nanoseconds(st.st_ctim);
    keptScan.valid =
        keptScan.modifiedNs < Nanoseconds(began) && keptScan.changedNs < Nanoseconds(began);
    return keptScan.names;
}

// The entry of `name` as the directory search reports it, when the mask
// lets it through; false when it does not, or when the name leads to no file
// (gone since the scan, a link to nothing or one that may not be followed).
// Raises when it cannot be looked at otherwise.
bool EntryOf(const std::string& name, uint8_t attrMask, DirEntry& entry) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0) {
        // Gone since the scan, or a link to nothing: no file there.
        if (errno == ENOENT || errno == ELOOP)
            return false;
        // A link that may not be followed (into a directory closed to
        // us, or another user's link in a sticky directory, which the
        // kernel refuses to follow) leads to no file of ours either.
        const int code = errno;
        struct stat link;
        if (code == EACCES && lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return false;
        RaiseErrno(code, name);
    }
    // Hidden, system and directory entries only show when the mask asks for
    // them; read-only and archive never keep an entry out.
    const uint8_t selective = kAttrHidden | kAttrSystem | kAttrDirectory;
    const uint8_t attr = AttributeOf(name, st);
    if ((attr & selective & ~attrMask) != 0)
        return false;
    entry = DirEntry{name, attr, S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0};
    return true;
}

}  // namespace

std::string CurrentDirectoryName() {
    std::string path(PATH_MAX, '\0');
    if (getcwd(path.data(), path.size()) == nullptr)
        return ".";
    path.resize(std::strlen(path.c_str()));
    return path;
}

std::vector<DirEntry> FindFiles(std::string_view pattern, uint8_t attrMask) {
    std::vector<DirEntry> found;
    if (pattern.empty() || HoldsSeparator(pattern))
        return found;
    for (const ScannedName& scanned : DirectoryNames()) {
        DirEntry entry;
        if (WildcardMatch(pattern, scanned.name) && EntryOf(scanned.name, attrMask, entry))
            found.push_back(std::move(entry));
    }
    return found;
}

bool AnyFileMatches(std::string_view pattern, uint8_t attrMask) {
    if (pattern.empty() || HoldsSeparator(pattern))
        return false;
    bool any = false;
    for (const ScannedName& scanned : DirectoryNames()) {
        if (!WildcardMatch(pattern, scanned.name))
            continue;
        // A regular file's attribute holds the archive bit (so it counts as
        // a file) and no bit the mask can keep out but the hidden one of a
        // name beginning with '.': the scan's type answers without a stat.
        if (scanned.type == DT_REG && (scanned.name[0] != '.' || (attrMask & kAttrHidden) != 0)) {
            any = true;
            continue;
        }
        DirEntry entry;
        if (EntryOf(scanned.name, attrMask, entry) && entry.attr != kAttrDirectory)
            any = true;
    }
    return any;
}

bool IsPlainName(std::string_view name) {
    return !name.empty() && !HoldsSeparator(name) &&
           name.find_first_of("*?") == std::string_view::npos;
}

std::string ResolveFileName(std::string_view name) {
    std::string exact(name);
    if (name.empty() || HoldsSeparator(name))
        return exact;
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0)
        return exact;
    if (errno != ENOENT)
        RaiseErrno(errno, exact);
    for (const ScannedName& entry : DirectoryNames()) {
        if (SameIgnoringCase(entry.name, name))
            return entry.name;  // first in name order
    }
    return exact;
}
