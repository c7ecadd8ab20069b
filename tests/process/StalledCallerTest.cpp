// A caller who reads nothing never freezes the sysop: while the door's send
// waits for him, the console is still drawn and the sysop's keys still work.
// F6 ends the call through the normal end that writes the game info file
// back, two seconds after he last took a byte (the door's own log says when,
// and why the rest was dropped), and Alt-C opens the chat.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>

#include "tests/support/MenuWorld.h"

namespace {

constexpr int kDeadlineMs = 30000;
constexpr const char* kF6 = "\033[17~";
constexpr const char* kAltC = "\033c";

// The door on a node whose caller has a socket with little room and never
// reads, and whose sysop's terminal is a pty this fixture drains.
class StalledCaller : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = menutest::SampleWorld();
        menutest::WriteWorldIn(dir_.path(), world_);
        info_ = dir_.path() + "/KR-INFO.1";
        ASSERT_EQ(stat(info_.c_str(), &before_), 0);

        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        const std::string slave = ptsname(master_);
        winsize size{25, 80, 0, 0};
        ioctl(master_, TIOCSWINSZ, &size);

        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        int small = 4096;
        setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        caller_ = pair[0];

        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir_.path().c_str()) != 0)
                _exit(120);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            dup2(pair[1], 3);
            setenv("ZEVUR_COM1", "fd:3", 1);
            setenv("ZEVUR_CONSOLE", slave.c_str(), 1);
            setenv("TERM", "xterm", 1);
            execl(ZEVUR_BUILD_DIR "/zevur", "zevur", "/N1", Switch(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pair[1]);
        // Asks for help a few hundred times: the answers fill every buffer
        // on the way, and the door's send waits for the caller.
        const std::string keys(400, '?');
        fcntl(caller_, F_SETFL, O_NONBLOCK);
        ASSERT_GT(write(caller_, keys.data(), keys.size()), 0);
    }
    // A switch after /N1 (none by default).
    virtual const char* Switch() const { return nullptr; }
    void TearDown() override {
        if (!ended_ && pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (caller_ >= 0)
            close(caller_);
        if (master_ >= 0)
            close(master_);
    }

    // Reads what the door draws until it draws nothing for 300 ms (its send
    // waits) or it ends; false at the deadline.
    bool DrainUntilQuiet() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
        bool drew = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Ended())
                return true;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 300) == 1) {
                char buf[65536];
                // Before the door opens its end, the pty has nothing to read.
                ssize_t n = read(master_, buf, sizeof buf);
                if (n > 0) {
                    drawn_.append(buf, static_cast<size_t>(n));
                    drew = true;
                } else {
                    usleep(10000);
                }
            } else if (drew) {
                return true;
            }
        }
        return false;
    }
    void Press(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    bool Ended() {
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        return ended_;
    }
    // Waits for the end; then checks it was the normal one.
    void ExpectNormalEnd() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
        while (!Ended() && std::chrono::steady_clock::now() < deadline) DrainUntilQuiet();
        ASSERT_TRUE(ended_) << "the door did not end";
        EXPECT_TRUE(WIFEXITED(status_) && WEXITSTATUS(status_) == 0) << status_;
        // The game info file was written back (a new file).
        struct stat after {};
        ASSERT_EQ(stat(info_.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before_.st_ino);
    }

    menutest::TempDir dir_;
    menutest::World world_;
    std::string info_;
    struct stat before_ {};
    int master_ = -1;
    int caller_ = -1;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
    std::string drawn_;
};

TEST_F(StalledCaller, F6EndsTheCallWhileTheSendWaitsForHim) {
    ASSERT_TRUE(DrainUntilQuiet());
    ASSERT_FALSE(Ended());
    Press(kF6);
    ExpectNormalEnd();
}

// The same door in debug mode, whose call log notes the link's events.
class StalledCallerInDebugMode : public StalledCaller {
  protected:
    const char* Switch() const override { return "/DEBUG"; }
};

// The moment (seconds since 1970, on the door's clock) of the first line of
// the call log that holds `event`; -1 when there is none.
int64_t LoggedAt(const std::string& log, const std::string& event) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(event) == std::string::npos)
            continue;
        std::tm when{};
        std::istringstream stamp(line);
        stamp >> std::get_time(&when, "%Y-%m-%d %H:%M:%S");
        return stamp.fail() ? -1 : static_cast<int64_t>(timegm(&when));
    }
    return -1;
}

TEST_F(StalledCallerInDebugMode, F6EndsTheCallTwoSecondsAfterHeLastTookAByte) {
    ASSERT_TRUE(DrainUntilQuiet());
    ASSERT_FALSE(Ended());
    Press(kF6);
    ExpectNormalEnd();
    const std::string log = menutest::ReadFile(dir_.path() + "/ZEVUR.LOG");
    const int64_t ending = LoggedAt(log, "link: the call ends; ");
    const int64_t dropped = LoggedAt(log, " bytes the caller did not take (nothing taken for 2 s)");
    const int64_t ended = LoggedAt(log, "call end: sysop (F6), exit 0");
    ASSERT_GE(ending, 0) << log;
    ASSERT_GE(dropped, 0) << log;
    ASSERT_GE(ended, 0) << log;
    // Two seconds on the door's clock, at whole seconds; within the ten of
    // the bound however busy the machine.
    EXPECT_GE(dropped - ending, 2) << log;
    EXPECT_LE(ended - ending, 10) << log;
}

TEST_F(StalledCaller, AltCOpensTheChatWhileTheSendWaitsForHim) {
    ASSERT_TRUE(DrainUntilQuiet());
    Press(kAltC);
    ASSERT_TRUE(DrainUntilQuiet());
    drawn_.clear();
    Press("sysop here");
    ASSERT_TRUE(DrainUntilQuiet());
    // The sysop's words are drawn on his console: the chat is open.
    EXPECT_NE(drawn_.find("sysop here"), std::string::npos) << drawn_;
    Press("\033");  // a lone Esc ends the chat
    ASSERT_TRUE(DrainUntilQuiet());
    ASSERT_FALSE(Ended());
    Press(kF6);
    ExpectNormalEnd();
}

}  // namespace
