// UUCP lock files of serial devices: the name, the pid inside, a lock held
// by a running process, stale locks, and release.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "link/UucpLock.h"
#include "tests/support/FilesTempDir.h"
#include "tests/support/HolderProcess.h"

namespace {

// A pid that belonged to a process which has ended and been reaped.
pid_t DeadPid() {
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

std::string TenDigitPid(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

using UucpLockTest = TempDirTest;

TEST_F(UucpLockTest, NameIsTheDevicesRealLastPart) {
    EXPECT_EQ(UucpLockName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    WriteBytes("ttyFAKE7", "");
    ASSERT_EQ(symlink((dir_ + "/ttyFAKE7").c_str(), "by-id-link"), 0);
    EXPECT_EQ(UucpLockName(dir_ + "/by-id-link"), "LCK..ttyFAKE7");
}

TEST_F(UucpLockTest, TakenLockHoldsOurPidAndIsReleased) {
    UucpLockOutcome taken = UucpLockTake(dir_, "/dev/ttyUSB0");
    ASSERT_EQ(taken.result, UucpLockResult::Taken);
    EXPECT_EQ(taken.path, dir_ + "/LCK..ttyUSB0");
    EXPECT_EQ(ReadBytes("LCK..ttyUSB0"), TenDigitPid(getpid()));
    // No scratch file stays behind.
    EXPECT_EQ(FindFiles("LTMP.*", kAttrAnyEntry).size(), 0u);
    UucpLockRelease(taken.path);
    EXPECT_FALSE(Exists("LCK..ttyUSB0"));
}

TEST_F(UucpLockTest, LockOfARunningProcessIsNotTaken) {
    HolderProcess holder(
        [&] { return UucpLockTake(dir_, "/dev/ttyS1").result == UucpLockResult::Taken; });
    ASSERT_TRUE(holder.took());
    UucpLockOutcome second = UucpLockTake(dir_, "/dev/ttyS1");
    EXPECT_EQ(second.result, UucpLockResult::HeldBy);
    EXPECT_EQ(second.holder, holder.pid());
    // Releasing what is not ours leaves it.
    UucpLockRelease(second.path);
    EXPECT_EQ(ReadBytes("LCK..ttyS1"), TenDigitPid(holder.pid()));
    holder.Kill();
    // The holder is gone: its lock is stale now.
    EXPECT_EQ(UucpLockTake(dir_, "/dev/ttyS1").result, UucpLockResult::Taken);
    EXPECT_EQ(ReadBytes("LCK..ttyS1"), TenDigitPid(getpid()));
}

TEST_F(UucpLockTest, StaleLocksAreReplaced) {
    const pid_t dead = DeadPid();
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"ten characters", TenDigitPid(dead)},
        {"plain number", std::to_string(dead) + "\n"},
        {"binary int", std::string(reinterpret_cast<const char*>(&dead), sizeof dead)},
    };
    for (const Case& c : cases) {
        WriteBytes("LCK..ttyUSB3", c.content);
        EXPECT_EQ(UucpLockHolder(dir_ + "/LCK..ttyUSB3"), dead) << c.what;
        EXPECT_EQ(UucpLockTake(dir_, "/dev/ttyUSB3").result, UucpLockResult::Taken) << c.what;
        EXPECT_EQ(ReadBytes("LCK..ttyUSB3"), TenDigitPid(getpid())) << c.what;
        UucpLockRelease(dir_ + "/LCK..ttyUSB3");
    }
}

// Binary locks whose bytes happen to read as a number in text: the pid is
// the int, never the digits.
TEST_F(UucpLockTest, BinaryPidWhoseBytesLookLikeDigits) {
    for (const int32_t pid : {13874 /* "26\0\0" */, 2611 /* "3\n\0\0" */, 0x203132 /* "21 \0" */}) {
        const char bytes[4] = {static_cast<char>(pid & 0xFF), static_cast<char>((pid >> 8) & 0xFF),
                               static_cast<char>((pid >> 16) & 0xFF),
                               static_cast<char>((pid >> 24) & 0xFF)};
        WriteBytes("LCK..ttyUSB4", std::string(bytes, sizeof bytes));
        EXPECT_EQ(UucpLockHolder(dir_ + "/LCK..ttyUSB4"), pid);
    }
}

TEST_F(UucpLockTest, MissingDirectoryFails) {
    UucpLockOutcome outcome = UucpLockTake(dir_ + "/nowhere", "/dev/ttyUSB0");
    EXPECT_EQ(outcome.result, UucpLockResult::Failed);
    EXPECT_EQ(outcome.error, ENOENT);
}

// The scratch file LTMP.<pid> cannot be made (a directory stands at its
// name): the failure names it, not the lock file, which is not there.
TEST_F(UucpLockTest, AFailingScratchFileIsNamedAsItself) {
    const std::string scratch = dir_ + "/LTMP." + std::to_string(getpid());
    ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
    UucpLockOutcome outcome = UucpLockTake(dir_, "/dev/ttyUSB0");
    rmdir(scratch.c_str());
    EXPECT_EQ(outcome.result, UucpLockResult::Failed);
    EXPECT_EQ(outcome.error, EEXIST);
    EXPECT_EQ(outcome.failedAt, scratch);
    EXPECT_FALSE(Exists(dir_ + "/LCK..ttyUSB0"));
}

TEST(UucpLockDirectory, SettingOrDefault) {
    unsetenv("ZEVUR_UUCP_LOCK_DIR");
    EXPECT_EQ(UucpLockDirectory(), "/run/lock");
    setenv("ZEVUR_UUCP_LOCK_DIR", "/tmp/locks", 1);
    EXPECT_EQ(UucpLockDirectory(), "/tmp/locks");
    unsetenv("ZEVUR_UUCP_LOCK_DIR");
}

}  // namespace
