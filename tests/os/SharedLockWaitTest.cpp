// The lock wait on a file system not known to be local (the lock checks
// on): no blocking lock request, tries until the lock is free, the bound
// of the wait, and a hang-up signal that ends the wait at once even when
// the door holds the signal back outside its waits.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "os/FileLock.h"
#include "os/Files.h"
#include "os/Signals.h"
#include "tests/support/FakeClockLooks.h"
#include "tests/support/FilesTempDir.h"
#include "tests/support/HolderProcess.h"

namespace {

class SharedLockWait : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        SetSharedLockChecks(true);
    }
    void TearDown() override {
        holder_.reset();
        for (int fd : answer_)
            if (fd >= 0)
                close(fd);
        SetSharedLockChecks(false);
        TempDirTest::TearDown();
    }
    // A child that takes the lock (hang-up signals held back first, as the
    // door holds them outside its waits) and says 'W' when its wait tries
    // again, 'L' when it has the lock, 'E' when a hang-up ended the wait, 'T'
    // at the bound.
    pid_t Waiter(int answer) {
        const pid_t pid = fork();
        if (pid == 0) {
            InstallSignalHandlers();
            FakeClockLooks clock;
            clock.OnLook([answer](int look) {
                if (look == 1 && write(answer, "W", 1) != 1)
                    _exit(1);
            });
            sigset_t hangups;
            sigemptyset(&hangups);
            sigaddset(&hangups, SIGHUP);
            sigaddset(&hangups, SIGTERM);
            sigprocmask(SIG_BLOCK, &hangups, nullptr);
            char said = '?';
            try {
                FileLock lock(kSharedLockName);
                said = 'L';
            } catch (const LockWaitEnded&) {
                said = 'E';
            } catch (const RuntimeError& error) {
                said = error.code == kErrorLockTimeout ? 'T' : 'X';
            }
            _exit(write(answer, &said, 1) == 1 ? 0 : 1);
        }
        return pid;
    }
    // Another process holds the lock, and a waiter that wants it says it
    // tries again: the waiter's pid; its answers come on answer_[0].
    pid_t WaiterBehindTheHolder() {
        EXPECT_EQ(pipe(answer_), 0);
        EXPECT_TRUE(StartHolder());
        const pid_t waiter = Waiter(answer_[1]);
        EXPECT_GT(waiter, 0);
        // Not while the holder has it: the waiter tries again.
        EXPECT_EQ(ByteWithin(answer_[0], 30000), 'W');
        return waiter;
    }

    // Another process takes the lock and keeps it until it is killed.
    bool StartHolder() {
        holder_.emplace([] {
            new FileLock(kSharedLockName);
            return true;
        });
        return holder_->took();
    }

    std::optional<HolderProcess> holder_;
    int answer_[2] = {-1, -1};
};

TEST_F(SharedLockWait, TriesUntilTheHolderLetsGo) {
    const pid_t waiter = WaiterBehindTheHolder();
    ASSERT_GT(waiter, 0);
    holder_->Kill();
    EXPECT_EQ(ByteWithin(answer_[0], 4000), 'L');
    waitpid(waiter, nullptr, 0);
}

TEST_F(SharedLockWait, AHangUpSignalEndsTheWaitAtOnce) {
    const pid_t waiter = WaiterBehindTheHolder();
    ASSERT_GT(waiter, 0);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(waiter, SIGTERM), 0);
    EXPECT_EQ(ByteWithin(answer_[0], 4000), 'E');
    // Well before the bound of five seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
    waitpid(waiter, nullptr, 0);
}

struct BoundCase {
    const char* name;
    int setSeconds;    // ZEVUR_SHARED_LOCK_WAIT's value, 0 for the default
    int boundSeconds;  // the wait it must give
    const char* cause;
};

class SharedLockBound : public SharedLockWait, public testing::WithParamInterface<BoundCase> {
  protected:
    void TearDown() override {
        SetSharedLockWaitSeconds(kSharedLockWaitDefaultSeconds);
        SharedLockWait::TearDown();
    }
};

// The bound on the fake clock, seen at its edge: a millisecond before it the
// tries go on, at the next one the wait ends. It lies above the servers'
// time to give up on a host that was cut off (README, "Several hosts").
TEST_P(SharedLockBound, AHolderThatNeverLetsGoEndsTheWaitAfterTheBound) {
    if (GetParam().setSeconds > 0)
        SetSharedLockWaitSeconds(GetParam().setSeconds);
    ASSERT_TRUE(StartHolder());
    FakeClockLooks clock;
    clock.At(1, int64_t{GetParam().boundSeconds} * 1000 - 1);
    int code = 0;
    std::string cause;
    try {
        FileLock lock(kSharedLockName);
    } catch (const RuntimeError& error) {
        code = error.code;
        cause = error.cause;
    }
    EXPECT_EQ(code, kErrorLockTimeout);
    EXPECT_EQ(cause, GetParam().cause);
    EXPECT_EQ(clock.looks(), 2);
    EXPECT_GE(clock.elapsedMs(), int64_t{GetParam().boundSeconds} * 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SharedLockBound,
    testing::Values(BoundCase{"Default", 0, 20,
                              "lock ZEVUR.LCK: held by another node for over 20 seconds"},
                    BoundCase{"SetBySysop", 45, 45,
                              "lock ZEVUR.LCK: held by another node for over 45 seconds"}),
    [](const testing::TestParamInfo<BoundCase>& row) { return std::string(row.param.name); });

}  // namespace
