// The lock shared by the nodes: created when missing, exclusive between
// processes, blocking until released, and not dropped when some other
// descriptor of the lock file is closed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "os/Clock.h"
#include "os/FileLock.h"
#include "os/Files.h"
#include "os/ProcessClock.h"
#include "os/Signals.h"
#include "tests/support/FakeClockLooks.h"
#include "tests/support/FilesTempDir.h"
#include "tests/support/HolderProcess.h"
#include "tests/support/InChild.h"
#include "tests/support/TestClock.h"

namespace {

using FilesLockTest = TempDirTest;

// Whether another open file description would be refused a write lock.
bool LockedElsewhere(const char* name) {
    int fd = open(name, O_RDWR);
    if (fd < 0)
        return false;
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    bool locked = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    close(fd);
    return locked;
}

TEST_F(FilesLockTest, CreatedWhenMissingAndHeldUntilDestroyed) {
    EXPECT_FALSE(Exists(kSharedLockName));
    {
        FileLock lock(kSharedLockName);
        EXPECT_TRUE(Exists(kSharedLockName));
        EXPECT_TRUE(LockedElsewhere(kSharedLockName));
        // Closing another descriptor of the same file leaves the lock held.
        int other = open(kSharedLockName, O_RDONLY);
        ASSERT_GE(other, 0);
        close(other);
        EXPECT_TRUE(LockedElsewhere(kSharedLockName));
    }
    EXPECT_FALSE(LockedElsewhere(kSharedLockName));
    EXPECT_TRUE(Exists(kSharedLockName));  // the lock file stays
}

TEST_F(FilesLockTest, SecondProcessWaitsForTheFirst) {
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    // The child is forked before the lock is taken: a child that inherited
    // the locked descriptor would share the lock instead of waiting for it.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(toChild[1]);
        close(toParent[0]);
        if (ByteWithin(toChild[0], 30000) != 'G')
            _exit(2);
        // 'W' when the wait looks again, the lock still not had.
        FakeClockLooks looks;
        looks.OnLook([&](int look) {
            if (look == 1 && write(toParent[1], "W", 1) != 1)
                _exit(3);
        });
        FileLock mine(kSharedLockName);
        _exit(write(toParent[1], "L", 1) == 1 ? 0 : 1);
    }
    close(toChild[0]);
    close(toParent[1]);
    auto lock = std::make_unique<FileLock>(kSharedLockName);
    ASSERT_EQ(write(toChild[1], "G", 1), 1);
    // While the parent holds the lock the child cannot have it: it waits.
    EXPECT_EQ(ByteWithin(toParent[0], 30000), 'W');
    lock.reset();
    EXPECT_EQ(ByteWithin(toParent[0], 30000), 'L');
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(toChild[1]);
    close(toParent[0]);
}

TEST_F(FilesLockTest, LockNameStaysInTheCurrentDirectory) {
    EXPECT_EQ(RuntimeErrorOf([] { FileLock lock("../ZEVUR.LCK"); }), 2);
    EXPECT_EQ(RuntimeErrorOf([] { FileLock lock("SUB\\ZEVUR.LCK"); }), 2);
}

}  // namespace

namespace {

// A process of its own holds the lock until it is killed: its lock is never
// destroyed.
class OtherHolder : public HolderProcess {
  public:
    OtherHolder()
        : HolderProcess([] {
              new FileLock(kSharedLockName);
              return true;
          }) {}
    bool held() const { return took(); }
};

class FilesLockWaitTest : public TempDirTest {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void TearDown() override {
        clock.SetSleepHook(nullptr);
        TempDirTest::TearDown();
    }
};

TEST_F(FilesLockWaitTest, AHangUpEndsAWaitButNeedsNoneForAFreeLock) {
    RunInChild([&] {
        InstallSignalHandlers();
        ASSERT_EQ(raise(SIGHUP), 0);
        ASSERT_TRUE(HangupSignalled());
        { FileLock free(kSharedLockName); }  // nobody holds it: granted at once
        OtherHolder holder;
        ASSERT_TRUE(holder.held());
        bool ended = false;
        try {
            FileLock busy(kSharedLockName);
        } catch (const LockWaitEnded&) {
            ended = true;
        }
        EXPECT_TRUE(ended);
    });
}

// The bound on the fake clock, seen at its edge: a millisecond before it the
// wait goes on, at the next look it ends. On a local disk the sysop's wait of
// a cluster file system (ZEVUR_SHARED_LOCK_WAIT) changes nothing.
TEST_F(FilesLockWaitTest, AHolderThatNeverLetsGoEndsTheWaitAfterTheBound) {
    SetSharedLockWaitSeconds(45);
    struct Restore {
        ~Restore() { SetSharedLockWaitSeconds(kSharedLockWaitDefaultSeconds); }
    } restore;
    OtherHolder holder;
    ASSERT_TRUE(holder.held());
    FakeClockLooks looks;
    looks.At(1, int64_t{kLockWaitSeconds} * 1000 - 1);
    EXPECT_EQ(RuntimeErrorOf([] { FileLock lock(kSharedLockName); }), kErrorLockTimeout);
    EXPECT_EQ(looks.looks(), 2);
    EXPECT_GE(looks.elapsedMs(), int64_t{kLockWaitSeconds} * 1000);
}

// A clock set back or forward by an hour while the lock is waited for is no
// lock timeout, and the bound is still five seconds of the monotonic reading.
// The fake clock moves a tick at each look of the wait.
TEST_F(FilesLockWaitTest, ASetClockDuringTheWaitIsNoTimeout) {
    for (const int64_t jump : {int64_t{-3600000}, int64_t{3600000}}) {
        SCOPED_TRACE(jump);
        clock.Set({2026, 10, 25, 2, 59, 58, 0});
        OtherHolder holder;
        ASSERT_TRUE(holder.held());
        int looks = 0;
        clock.SetSleepHook([&] {
            ++looks;
            if (looks == 3)
                clock.JumpMs(jump);
            if (looks == 6)
                holder.Kill();  // the holder lets go after a second or so
        });
        const int64_t start = clock.MonotonicMs();
        EXPECT_EQ(RuntimeErrorOf([] { FileLock lock(kSharedLockName); }), -1);
        EXPECT_GE(looks, 6);
        EXPECT_LT(clock.MonotonicMs() - start, int64_t{kLockWaitSeconds} * 1000);
        clock.SetSleepHook(nullptr);
    }
    // A holder that never lets go still ends the wait after the bound, jump
    // or not: the date runs backwards a second at every look, while the
    // monotonic reading is brought to a millisecond before the bound at the
    // first.
    FakeClockLooks looks({2026, 3, 29, 1, 59, 59, 0});
    looks.At(1, int64_t{kLockWaitSeconds} * 1000 - 1);
    looks.OnLook([&looks](int) { looks.clock.JumpMs(-1000); });
    OtherHolder holder;
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(RuntimeErrorOf([] { FileLock lock(kSharedLockName); }), kErrorLockTimeout);
    EXPECT_GE(looks.elapsedMs(), int64_t{kLockWaitSeconds} * 1000);
    EXPECT_LE(looks.elapsedMs(), int64_t{kLockWaitSeconds} * 1000 + 400);
}

TEST_F(FilesLockWaitTest, ALinkIsNeverTheLockFile) {
    ASSERT_EQ(symlink("ELSEWHERE.LCK", kSharedLockName), 0);
    EXPECT_EQ(RuntimeErrorOf([] { FileLock lock(kSharedLockName); }), ELOOP);
    EXPECT_FALSE(Exists("ELSEWHERE.LCK"));
}

}  // namespace
