// A lock taken away behind its holder's back is noticed before the holder
// writes: with the checks on, a write or a replacement made while the lock
// is held ends with run-time error 37 and leaves the files as they were
// when another node holds the lock now, or has taken it since. The loss is
// made here as a cluster file system makes it: the lock is dropped on the
// holder's own descriptor (as a server that gave up on a cut-off host
// does), then another process takes it.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/FileLock.h"
#include "os/Files.h"
#include "tests/support/FilesTempDir.h"
#include "tests/support/HolderProcess.h"

namespace {

class LockLoss : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        SetSharedLockChecks(true);
        ReplaceFile("DATA.BIN", "DATA.TMP", "old");
    }
    void TearDown() override {
        SetSharedLockChecks(false);
        TempDirTest::TearDown();
    }
};

// This process's descriptor of the lock file (the one the FileLock holds).
int LockDescriptor() {
    const std::string want = std::filesystem::current_path().string() + "/" + kSharedLockName;
    for (int fd = 3; fd < 1024; ++fd) {
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == want)
            return fd;
    }
    return -1;
}

// Drops the lock on the holder's own descriptor: the holder is not told.
void DropBehindItsBack() {
    const int fd = LockDescriptor();
    ASSERT_GE(fd, 0);
    struct flock unlock = {};
    unlock.l_type = F_UNLCK;
    unlock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &unlock), 0);
}

// Waits until the clock that stamps files has passed the lock file's
// stamp, so that another node's stamp cannot fall in the same tick (on a
// cluster the loss takes seconds; here it takes microseconds).
void WaitPastTheStamp() {
    struct stat st = {};
    ASSERT_EQ(stat(kSharedLockName, &st), 0);
    for (int ms = 0; ms < 5000; ++ms) {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > st.st_mtim.tv_sec ||
            (now.tv_sec == st.st_mtim.tv_sec && now.tv_nsec > st.st_mtim.tv_nsec))
            return;
        poll(nullptr, 0, 1);
    }
    FAIL() << "the clock did not move";
}

// Another node's lock taken in a process of its own, held until it is
// killed.
std::unique_ptr<HolderProcess> AnotherNodeLocks() {
    WaitPastTheStamp();
    return std::make_unique<HolderProcess>([] {
        new FileLock(kSharedLockName);  // held until the process is killed
        return true;
    });
}

int ErrorOf(const std::function<void()>& body, std::string* cause = nullptr) {
    try {
        body();
    } catch (const RuntimeError& error) {
        if (cause != nullptr)
            *cause = error.cause;
        return error.code;
    }
    return 0;
}

struct LossCase {
    const char* name;
    bool otherStillHolds;  // the other node holds it at the write, or came and went
    const char* reason;
};

class LockLossCases : public LockLoss, public testing::WithParamInterface<LossCase> {};

TEST_P(LockLossCases, AnAppendAndAReplacementWriteNothing) {
    FileLock lock(kSharedLockName);
    DropBehindItsBack();
    auto other = AnotherNodeLocks();
    ASSERT_TRUE(other->took());
    if (!GetParam().otherStillHolds)
        other->Kill();

    std::string cause;
    EXPECT_EQ(ErrorOf(
                  [] {
                      DosFile file = DosFile::Open("DATA.BIN", OpenMode::ReadWrite);
                      file.Seek(file.Size());
                      file.Write("new", 3);
                  },
                  &cause),
              kErrorLockLost);
    EXPECT_EQ(cause, std::string("lock ZEVUR.LCK: taken away while this node held it (") +
                         GetParam().reason + "); nothing was written");
    EXPECT_EQ(ReadWholeFile("DATA.BIN"), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LockLossCases,
    testing::Values(LossCase{"AnotherNodeHoldsItNow", true, "another node holds it"},
                    LossCase{"AnotherNodeTookItSince", false, "another node has taken it since"}),
    [](const testing::TestParamInfo<LossCase>& row) { return std::string(row.param.name); });

TEST_F(LockLoss, AReplacementFoundLostKeepsTheOldFileAndLeavesNoScratchFile) {
    FileLock lock(kSharedLockName);
    std::optional<FileReplacement> replacement;
    replacement.emplace("DATA.BIN", "DATA.TMP");
    replacement->Write("new", 3);
    DropBehindItsBack();
    AnotherNodeLocks()->Kill();
    EXPECT_EQ(ErrorOf([&] { replacement->Commit(); }), kErrorLockLost);
    replacement.reset();
    EXPECT_EQ(ReadWholeFile("DATA.BIN"), "old");
    EXPECT_FALSE(Exists("DATA.TMP"));
}

TEST_F(LockLoss, ALockStillHeldWritesAsAlwaysAndTheNextLockChecksAfresh) {
    {
        FileLock lock(kSharedLockName);
        EXPECT_EQ(lock.LossReason(), "");
        EXPECT_EQ(ErrorOf([] { ReplaceFile("DATA.BIN", "DATA.TMP", "new"); }), 0);
    }
    EXPECT_EQ(ReadWholeFile("DATA.BIN"), "new");
    // Another node came and went between two locks of this one: the second
    // lock is this node's own again.
    AnotherNodeLocks()->Kill();
    FileLock again(kSharedLockName);
    EXPECT_EQ(again.LossReason(), "");
    EXPECT_EQ(ErrorOf([] { ReplaceFile("DATA.BIN", "DATA.TMP", "newer"); }), 0);
    EXPECT_EQ(ReadWholeFile("DATA.BIN"), "newer");
}

TEST_F(LockLoss, WithTheChecksOffNothingIsAsked) {
    SetSharedLockChecks(false);
    FileLock lock(kSharedLockName);
    DropBehindItsBack();
    AnotherNodeLocks()->Kill();
    EXPECT_EQ(lock.LossReason(), "");
    // No lock held at all: writes are not the lock's business.
    EXPECT_EQ(ErrorOf([] { ReplaceFile("DATA.BIN", "DATA.TMP", "new"); }), 0);
}

}  // namespace
