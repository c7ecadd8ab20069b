// When the flushes of writes made under the shared lock are made: after the
// lock's release on this host's own disk (the file is kept open until Run),
// before it where the lock is checked (network and cluster file systems:
// the file is flushed and closed at once).
#include <fcntl.h>
#include <gtest/gtest.h>

#include "os/FlushAfterRelease.h"
#include "os/SharedLockChecks.h"
#include "tests/support/FilesTempDir.h"
#include "tests/support/InChild.h"

namespace {

bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// Writes a record to ZEVUR.DAT and hands the file to `later`; the file's
// descriptor, to see whether it is still open.
int AddWrittenRecord(FlushAfterRelease& later) {
    DosFile file = DosFile::OpenOrCreate("ZEVUR.DAT");
    file.Write("record", 6);
    const int fd = file.Descriptor();
    later.Add(std::move(file));
    return fd;
}

class FlushAfterReleaseTest : public TempDirTest {};

TEST_F(FlushAfterReleaseTest, OnThisHostsDiskTheFlushWaitsForRun) {
    ASSERT_FALSE(SharedLockChecksOn());
    FlushAfterRelease later;
    const int fd = AddWrittenRecord(later);
    EXPECT_TRUE(IsOpen(fd));
    FileReplacement replacement("MSGSTACK.KR", "MSGSTACK.TMP");
    replacement.Write("entry", 5);
    later.Commit(replacement);
    // Renamed at once: the next holder of the lock sees the new file.
    EXPECT_EQ(ReadBytes("MSGSTACK.KR"), "entry");
    later.Run();
    EXPECT_FALSE(IsOpen(fd));
    EXPECT_EQ(ReadBytes("ZEVUR.DAT"), "record");
}

TEST_F(FlushAfterReleaseTest, WhereTheLockIsCheckedTheFlushIsMadeAtOnce) {
    RunInChild([] {
        SetSharedLockChecks(true);
        FlushAfterRelease later;
        EXPECT_FALSE(IsOpen(AddWrittenRecord(later)));
        later.Run();
        EXPECT_EQ(ReadBytes("ZEVUR.DAT"), "record");
    });
}

}  // namespace
