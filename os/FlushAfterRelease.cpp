// Flushes of what was written under the shared lock, after its release where
// that is safe (see the header).
#include "os/FlushAfterRelease.h"

#include <utility>

#include "os/SharedLockChecks.h"

bool FlushAfterRelease::Deferred() {
    return !SharedLockChecksOn();
}

void FlushAfterRelease::Add(DosFile file) {
    if (!Deferred()) {
        file.Sync();
        file.Close();
        return;
    }
    files_.push_back(std::move(file));
}

void FlushAfterRelease::Commit(FileReplacement& replacement) {
    std::string replaced = replacement.CommitLeavingDirectory();
    if (!Deferred()) {
        FlushGameDirectory(replaced);
        return;
    }
    replaced_.push_back(std::move(replaced));
}

void FlushAfterRelease::Run() {
    std::vector<DosFile> files = std::exchange(files_, {});
    for (DosFile& file : files) {
        file.Sync();
        file.Close();
    }
    for (const std::string& replaced : std::exchange(replaced_, {})) FlushGameDirectory(replaced);
}
