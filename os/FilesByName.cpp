// Files by name on top of the directory search.
#include "os/FilesByName.h"

#include <sys/stat.h>

#include <string>

#include "os/Files.h"
#include "os/SharedLockChecks.h"

namespace {

// A plain directory (exactly 10h) is no file; a directory that also carries
// the read-only or archive bit counts as one, as on DOS.
bool CountsAsFile(const DirEntry& entry) {
    return entry.attr != kAttrDirectory;
}

}  // namespace

bool FileExists(std::string_view name) {
    // A plain name that is a regular file under exactly that name is found
    // without the directory's scan (which the shared lock's holders would
    // otherwise make while other nodes wait); any other answer comes from
    // the search. Not on a network or cluster file system: there the scan
    // is what brings this host's idea of a file's length up to the servers'
    // (a FUSE client takes the lengths a directory read reports, where a
    // stat may answer from what it kept), and appends are placed at that
    // length.
    if (!SharedLockChecksOn() && IsPlainName(name)) {
        const std::string exact(name);
        struct stat st;
        if (stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return true;
    }
    return AnyFileMatches(name, kAttrAnyEntry);
}

int32_t FileSizeTotal(std::string_view name) {
    uint32_t total = 0;  // adds up modulo 2^32, as a 32-bit sum does
    for (const DirEntry& entry : FindFiles(name, kAttrAnyEntry)) {
        if (CountsAsFile(entry))
            total += static_cast<uint32_t>(entry.size);
    }
    return static_cast<int32_t>(total);
}

void DeleteFileIfExists(std::string_view name) {
    if (!FileExists(name))
        return;
    try {
        EraseFile(name);
    } catch (const RuntimeError&) {
        // A file that cannot be erased stays; the program goes on.
    }
}
