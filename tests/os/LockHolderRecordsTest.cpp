// The holder records of ZEVUR.LCK: with the checks on every lock appends one
// record numbered in turn, the file stays small, bytes that are no records
// do not stop the lock; with the checks off (a local disk) the file stays
// empty, as it always was. And the fenced wait: a grant judged against the
// file as it was before the try is given back when refused, and the wait
// goes on.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "os/FileLock.h"
#include "os/Files.h"
#include "os/FilesByName.h"
#include "os/LockHolderRecords.h"
#include "tests/support/FilesTempDir.h"
#include "tests/support/HolderProcess.h"

namespace {

class HolderRecords : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        SetSharedLockChecks(true);
    }
    void TearDown() override {
        SetSharedLockChecks(false);
        TempDirTest::TearDown();
    }
};

uint64_t NumberOf(const std::string& records, size_t index) {
    uint64_t number = 0;
    for (size_t i = 8; i-- > 0;)
        number = (number << 8) | static_cast<unsigned char>(records[index * kHolderRecordSize + i]);
    return number;
}

std::string LockFile() {
    return FileExists(kSharedLockName) ? ReadWholeFile(kSharedLockName) : "";
}

TEST_F(HolderRecords, EveryLockAppendsItsRecordNumberedInTurnAndTheFileStaysSmall) {
    std::string before;
    for (uint64_t n = 1; n <= 3 * kHolderRecordsKept; ++n) {
        {
            FileLock lock(kSharedLockName);
            EXPECT_EQ(lock.LossReason(), "");
        }
        const std::string now = LockFile();
        ASSERT_EQ(now.size() % kHolderRecordSize, 0u) << "lock " << n;
        ASSERT_LE(now.size(), kHolderRecordsKept * kHolderRecordSize) << "lock " << n;
        const size_t records = now.size() / kHolderRecordSize;
        EXPECT_EQ(NumberOf(now, records - 1), n) << "lock " << n;
        // Appended after what was there, or (once the append made it full)
        // rewritten to the newest record alone.
        if (records > 1) {
            EXPECT_EQ(now.substr(0, before.size()), before) << "lock " << n;
        } else if (n > 1) {
            EXPECT_EQ(before.size(), (kHolderRecordsKept - 1) * kHolderRecordSize) << "lock " << n;
        }
        before = now;
    }
}

TEST_F(HolderRecords, TwoHoldersNeverWriteTheSameRecord) {
    { FileLock lock(kSharedLockName); }
    { FileLock lock(kSharedLockName); }
    const std::string records = LockFile();
    ASSERT_EQ(records.size(), 2 * kHolderRecordSize);
    EXPECT_NE(records.substr(8, 8), records.substr(24, 8));
}

TEST_F(HolderRecords, BytesThatAreNoRecordsDoNotStopTheLock) {
    ReplaceFile(kSharedLockName, "ZEVUR.TMP", "not records\n");
    {
        FileLock lock(kSharedLockName);
        EXPECT_EQ(lock.LossReason(), "");
        ReplaceFile("DATA.BIN", "DATA.TMP", "new");  // no run-time error 37
    }
    const std::string records = LockFile();
    ASSERT_EQ(records.size(), 12 + kHolderRecordSize);
    EXPECT_EQ(records.substr(0, 12), "not records\n");
}

TEST_F(HolderRecords, OnALocalDiskTheLockFileStaysEmpty) {
    SetSharedLockChecks(false);
    for (int n = 0; n < 3; ++n) FileLock lock(kSharedLockName);
    EXPECT_EQ(LockFile(), "");
}

// Another description of the lock file: whether any holder has the lock.
bool AnyoneHolds() {
    const int fd = open(kSharedLockName, O_RDWR | O_CLOEXEC);
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = fd >= 0 && fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    if (fd >= 0)
        close(fd);
    return held;
}

TEST_F(HolderRecords, AGrantRefusedIsGivenBackAndTheWaitGoesOn) {
    DosFile file = DosFile::OpenOrCreate(kSharedLockName);
    int tries = 0;
    int judged = 0;
    bool heldBetween = true;
    const LockTryFence fence{[&] {
                                 if (++tries == 2)
                                     heldBetween = AnyoneHolds();
                             },
                             [&] { return ++judged > 1; }};
    EXPECT_EQ(LockOpenFile(file.Descriptor(), 5000, &fence), 0);
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(judged, 2);
    EXPECT_FALSE(heldBetween);  // the refused grant was given back
    EXPECT_TRUE(AnyoneHolds());
}

}  // namespace
