// The built door on a node with the sysop at its console and a caller on
// its link, for the tests of what both see of one call at once: the sysop's
// terminal a pty that the test reads and types on (or no console at all),
// the caller's end of the link held by the test; and the fixture that runs
// it on the sample world in a directory of the test's own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/MenuWorld.h"

namespace doortest {

// A terminal of 80 x 25 on a pty: the master the test reads and writes
// without blocking, the slave's path for the program that draws on it.
class Pty {
  public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        slave_ = ptsname(master_);
        winsize size{25, 80, 0, 0};
        ioctl(master_, TIOCSWINSZ, &size);
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~Pty() {
        if (master_ >= 0)
            close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return !slave_.empty(); }
    int master() const { return master_; }
    const std::string& slave() const { return slave_; }
    // What has been drawn since the last read, without waiting (added to
    // `into` when given); its size.
    size_t Drain(std::string* into = nullptr) {
        size_t total = 0;
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            char buf[65536];
            if (poll(&p, 1, 0) != 1)
                return total;
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0)
                return total;
            total += static_cast<size_t>(n);
            if (into != nullptr)
                into->append(buf, static_cast<size_t>(n));
        }
    }

  private:
    int master_ = -1;
    std::string slave_;
};

struct ConsoleDoorOptions {
    bool console = true;            // the sysop's console on a pty; else none
    std::vector<std::string> args;  // switches after /N1
    // More of the door's environment (ZEVUR_MONITOR=none, a screen dump).
    std::vector<std::pair<std::string, std::string>> env;
};

class ConsoleDoor {
  public:
    static constexpr int kDeadlineMs = 60000;

    // Starts build/zevur /N1 in `dir` with `link` (the door's end of the
    // caller's connection, closed here once the door has it) as COM1 on
    // descriptor 3.
    ConsoleDoor(const std::string& dir, int link, ConsoleDoorOptions options = {}) {
        const std::string console = options.console ? pty_.slave() : "none";
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(120);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            dup2(link, 3);
            setenv("ZEVUR_COM1", "fd:3", 1);
            setenv("ZEVUR_CONSOLE", console.c_str(), 1);
            setenv("TERM", "xterm", 1);
            for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
            std::vector<std::string> args = {ZEVUR_BUILD_DIR "/zevur", "/N1"};
            for (const std::string& a : options.args) args.push_back(a);
            ExecOrExit(args);
        }
        close(link);
        door_.Adopt(pid);
    }
    ConsoleDoor(const ConsoleDoor&) = delete;
    ConsoleDoor& operator=(const ConsoleDoor&) = delete;

    pid_t pid() const { return door_.pid(); }
    Pty& console() { return pty_; }
    // Everything the console showed that the test has read (and not cleared).
    std::string& drawn() { return drawn_; }

    // Whether the door has ended (without waiting).
    bool Ended() { return door_.WaitStatus(0).has_value(); }
    // The door's wait status once it has ended.
    int status() { return door_.WaitStatus(0).value_or(-1); }
    bool EndedNormally() {
        const int s = status();
        return Ended() && WIFEXITED(s) && WEXITSTATUS(s) == 0;
    }

    // Reads what the door draws until it draws nothing for 300 ms (its send
    // waits, or it waits for a key) or it ends; false at the deadline.
    bool DrainUntilQuiet() {
        const auto deadline = Deadline();
        bool drew = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Ended())
                return true;
            pollfd p{pty_.master(), POLLIN, 0};
            if (poll(&p, 1, 300) == 1) {
                // Before the door opens its end, the pty has nothing to read.
                if (pty_.Drain(&drawn_) > 0)
                    drew = true;
                else
                    usleep(10000);
            } else if (drew) {
                return true;
            }
        }
        return false;
    }
    // Takes what the door has drawn so far, without waiting.
    void DrainNow() { pty_.Drain(&drawn_); }
    // The sysop types `keys`, all of them, as the console takes them; what it
    // draws meanwhile is read, so that its output never holds up its keys.
    void Press(const std::string& keys) {
        const auto deadline = Deadline();
        size_t done = 0;
        while (done < keys.size() && std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = write(pty_.master(), keys.data() + done, keys.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            DrainNow();
            pollfd p{pty_.master(), POLLOUT, 0};
            poll(&p, 1, 20);
        }
        ASSERT_EQ(done, keys.size()) << "the console did not take the keys";
    }
    // Waits for the end, reading the console meanwhile; false at the deadline.
    bool WaitEnd() {
        const auto deadline = Deadline();
        while (!Ended() && std::chrono::steady_clock::now() < deadline) DrainUntilQuiet();
        return Ended();
    }

    static std::chrono::steady_clock::time_point Deadline() {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    }

  private:
    Pty pty_;
    ChildProcess door_;
    std::string drawn_;
};

// The sample world in a directory of the test's own, and the door started
// on it with the caller's connection the test made.
class ConsoleDoorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = menutest::SampleWorld();
        menutest::WriteWorldIn(dir_.path(), world_);
        info_ = dir_.path() + "/KR-INFO.1";
        ASSERT_EQ(stat(info_.c_str(), &before_), 0);
    }
    void TearDown() override { door_.reset(); }

    // Starts the door with `link`, the door's end of the caller's connection.
    void Start(int link, ConsoleDoorOptions options = {}) {
        const bool console = options.console;
        door_ = std::make_unique<ConsoleDoor>(dir_.path(), link, std::move(options));
        ASSERT_TRUE(!console || door_->console().ok()) << "no pty for the console";
    }
    bool DrainUntilQuiet() { return door_->DrainUntilQuiet(); }
    void DrainNow() { door_->DrainNow(); }
    void Press(const std::string& keys) { door_->Press(keys); }
    bool Ended() { return door_->Ended(); }
    std::string& drawn() { return door_->drawn(); }
    // Waits for the end; then checks it was the normal one, which writes the
    // game info file back (a new file).
    void ExpectNormalEnd() {
        ASSERT_TRUE(door_->WaitEnd()) << "the door did not end";
        EXPECT_TRUE(door_->EndedNormally()) << door_->status();
        struct stat after {};
        ASSERT_EQ(stat(info_.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before_.st_ino);
    }

    menutest::TempDir dir_;
    menutest::World world_;
    std::string info_;
    struct stat before_ {};
    std::unique_ptr<ConsoleDoor> door_;
};

}  // namespace doortest
