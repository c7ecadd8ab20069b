// A serial device as one program's line: the options of its binding, the
// UUCP lock file made and removed, and a line that another program holds
// (a flock() on the device, or a UUCP lock) refused with its holder's pid and
// left untouched. A pty stands in for the device; the lock files go to a
// directory of this test program's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "link/Link.h"
#include "link/UucpLock.h"
#include "os/ProcessClock.h"
#include "tests/support/HolderProcess.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/TestClock.h"

using namespace linktest;

namespace {

// Every test of this program keeps its serial lock files in a private
// directory, never in the machine's /run/lock.
class PrivateLockDirectory : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zevur-locks-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        setenv("ZEVUR_UUCP_LOCK_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZEVUR_UUCP_LOCK_DIR");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

  private:
    std::string dir_;
};

const auto* const kLockDirectory = ::testing::AddGlobalTestEnvironment(new PrivateLockDirectory);

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SerialOptionsTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void SetUp() override { ASSERT_TRUE(OpenPty(&pty_)); }
    void TearDown() override { link_.Close(); }
    tcflag_t ControlFlags() {
        termios t = {};
        EXPECT_EQ(tcgetattr(pty_.slave, &t), 0);
        return t.c_cflag;
    }
    std::string LockPath() {
        return std::string(getenv("ZEVUR_UUCP_LOCK_DIR")) + "/" + UucpLockName(pty_.path);
    }
    Pty pty_;
    Link link_{clock};
};

TEST_F(SerialOptionsTest, NoFlowLeavesTheHandshakeOff) {
    {
        ASSERT_TRUE(link_.Open(BindPort(1, pty_.path), 38400)) << link_.OpenFailure();
        EXPECT_NE(ControlFlags() & CRTSCTS, 0u);
        link_.Close();
    }
    ASSERT_TRUE(link_.Open(BindPort(1, pty_.path + ",noflow,nocarrier"), 38400))
        << link_.OpenFailure();
    EXPECT_EQ(ControlFlags() & CRTSCTS, 0u);
    EXPECT_EQ(link_.Description(), pty_.path + ",noflow,nocarrier (serial line, no modem lines)");
}

TEST_F(SerialOptionsTest, TheLockFileHoldsOurPidWhileTheLineIsOpen) {
    ASSERT_TRUE(link_.Open(BindPort(1, pty_.path), 38400)) << link_.OpenFailure();
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
    EXPECT_EQ(ReadText(LockPath()), pid);
    link_.Close();
    EXPECT_FALSE(std::filesystem::exists(LockPath()));
}

TEST_F(SerialOptionsTest, ALineAnotherProgramLockedIsRefusedAndLeftAlone) {
    // A serial program that takes a flock() on its device, as picocom does.
    HolderProcess other([&] {
        int fd = open(pty_.path.c_str(), O_RDWR | O_NOCTTY);
        return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    });
    EXPECT_TRUE(other.took());
    termios before = {};
    ASSERT_EQ(tcgetattr(pty_.slave, &before), 0);
    EXPECT_FALSE(link_.Open(BindPort(1, pty_.path), 38400));
    EXPECT_EQ(link_.OpenFailure(), "port in use by pid " + std::to_string(other.pid()) +
                                       " (ZEVUR_COM1=" + pty_.path + ")");
    EXPECT_EQ(ControlFlags(), before.c_cflag);
    EXPECT_FALSE(std::filesystem::exists(LockPath()));  // ours is gone again
}

TEST_F(SerialOptionsTest, ALineWithAUucpLockOfARunningProgramIsRefused) {
    const std::string dir = getenv("ZEVUR_UUCP_LOCK_DIR");
    const std::string device = pty_.path;
    HolderProcess other([&] { return UucpLockTake(dir, device).result == UucpLockResult::Taken; });
    EXPECT_TRUE(other.took());
    EXPECT_FALSE(link_.Open(BindPort(1, pty_.path + ",nocarrier"), 38400));
    EXPECT_EQ(link_.OpenFailure(), "port in use by pid " + std::to_string(other.pid()) +
                                       " (ZEVUR_COM1=" + pty_.path + ",nocarrier)");
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(other.pid()));
    EXPECT_EQ(ReadText(LockPath()), pid);  // the other program's lock stays
}

struct FailureCase {
    const char* name;
    const char* value;
    int32_t speed;
    std::string failure;
};

class PortFailureTest : public ::testing::TestWithParam<FailureCase> {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    Link link_{clock};
};

TEST_P(PortFailureTest, SaysWhy) {
    const FailureCase& c = GetParam();
    EXPECT_FALSE(link_.Open(BindPort(2, std::string(c.value)), c.speed));
    EXPECT_EQ(link_.OpenFailure(), c.failure);
}

INSTANTIATE_TEST_SUITE_P(
    Bindings, PortFailureTest,
    ::testing::Values(
        FailureCase{"MissingDevice", "/dev/ttyUSB9", 38400,
                    "open /dev/ttyUSB9: No such file or directory (ZEVUR_COM2=/dev/ttyUSB9)"},
        FailureCase{"NoSerialLine", "/dev/null", 38400,
                    "open /dev/null: Inappropriate ioctl for device (not a serial line) "
                    "(ZEVUR_COM2=/dev/null)"},
        FailureCase{"SpeedTermiosLacks", "/dev/null", 12345,
                    "/dev/null: the line cannot be set to 12345 bps (ZEVUR_COM2=/dev/null)"},
        FailureCase{"UnknownOption", "/dev/null,slow", 38400,
                    "unknown option 'slow' (a device takes ,nocarrier and ,noflow) "
                    "(ZEVUR_COM2=/dev/null,slow)"},
        FailureCase{
            "Typo", "stdoi", 38400,
            "not a binding: use stdio, fd:<n>, door32 or a device path such as /dev/ttyUSB0 "
            "(ZEVUR_COM2=stdoi)"},
        FailureCase{"ClosedDescriptor", "fd:999", 38400,
                    "use fd:999: Bad file descriptor (ZEVUR_COM2=fd:999)"}),
    [](const ::testing::TestParamInfo<FailureCase>& row) { return row.param.name; });

}  // namespace
