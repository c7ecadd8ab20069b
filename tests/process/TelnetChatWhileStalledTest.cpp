// The built door with a telnet caller on TCP whose socket buffers are small:
// he asks for help 400 times and stops reading, so the door's output waits
// for him; the sysop opens the chat meanwhile, and the caller's client sends
// a flood of telnet negotiation. The door reads the negotiation and answers
// it behind the text it holds, the sysop types more than 64 KiB, the chat
// ends with Esc, the caller reads again
// and gets every byte of the door's text once, in order, and F6 ends the call
// normally. In the sanitizer build any memory fault ends the door with a
// report and a non-zero exit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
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
#include <filesystem>
#include <string>

#include "tests/support/MenuWorld.h"

namespace {

constexpr int kDeadlineMs = 60000;
constexpr const char* kF6 = "\033[17~";
constexpr const char* kAltC = "\033c";
constexpr int kHelpRequests = 400;
constexpr int kNegotiations = 20000;

std::chrono::steady_clock::time_point Deadline() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
}

// What a telnet client shows of the door's bytes: IAC IAC is a 255, and the
// door's own commands (its opening offers, its refusals) are counted apart.
struct Unwrapped {
    std::string data;
    size_t refusals = 0;  // IAC WONT <option>
};
Unwrapped Unwrap(const std::string& wire) {
    Unwrapped u;
    for (size_t i = 0; i < wire.size(); ++i) {
        if (static_cast<uint8_t>(wire[i]) != 255) {
            u.data += wire[i];
            continue;
        }
        if (++i >= wire.size())
            break;
        const auto command = static_cast<uint8_t>(wire[i]);
        if (command == 255) {
            u.data += wire[i];
        } else if (command >= 251 && command <= 254) {
            ++i;
            if (command == 252)
                ++u.refusals;
        }
    }
    return u;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class TelnetChatWhileStalled : public ::testing::Test {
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

        // A TCP connection on loopback, small buffers on the way to the caller.
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        caller_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(caller_, 0);
        int small = 4096;
        setsockopt(caller_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_EQ(connect(caller_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const int door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(door, 0);
        close(listener);
        setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir_.path().c_str()) != 0)
                _exit(120);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            dup2(door, 3);
            setenv("ZEVUR_COM1", "fd:3", 1);
            setenv("ZEVUR_CONSOLE", slave.c_str(), 1);
            setenv("ZEVUR_MONITOR", "none", 1);
            setenv("TERM", "xterm", 1);
            execl(ZEVUR_BUILD_DIR "/zevur", "zevur", "/N1", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(door);
        fcntl(caller_, F_SETFL, O_NONBLOCK);
        const std::string keys(kHelpRequests, '?');
        ASSERT_EQ(write(caller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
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

    // Reads what the door draws until it draws nothing for 300 ms or it ends;
    // false at the deadline.
    bool DrainUntilQuiet() {
        const auto deadline = Deadline();
        bool drew = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Ended())
                return true;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 300) == 1) {
                char buf[65536];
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
    // Takes what the door has drawn so far, without waiting.
    void DrainNow() {
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            char buf[65536];
            if (poll(&p, 1, 0) != 1)
                return;
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0)
                return;
            drawn_.append(buf, static_cast<size_t>(n));
        }
    }
    void Press(const std::string& keys) {
        const auto deadline = Deadline();
        size_t done = 0;
        while (done < keys.size() && std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = write(master_, keys.data() + done, keys.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            DrainNow();  // the console's output must not hold up its keys
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 20);
        }
        ASSERT_EQ(done, keys.size());
    }
    // The caller's client sends `bytes` whole, as the door makes room for them.
    bool CallerSends(const std::string& bytes) {
        const auto deadline = Deadline();
        size_t done = 0;
        while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = send(caller_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            DrainNow();  // the sysop's console is read meanwhile
            pollfd p{caller_, POLLOUT, 0};
            poll(&p, 1, 100);
        }
        return done == bytes.size();
    }
    // The caller reads until what he got holds `part` (or the door ended).
    bool CallerReadsUntil(const std::string& part) {
        const auto deadline = Deadline();
        while (std::chrono::steady_clock::now() < deadline) {
            char buf[65536];
            const ssize_t n = recv(caller_, buf, sizeof buf, 0);
            if (n > 0) {
                wire_.append(buf, static_cast<size_t>(n));
                if (Unwrap(wire_).data.find(part) != std::string::npos)
                    return true;
                continue;
            }
            if (n == 0)
                return false;
            DrainNow();
            pollfd p{caller_, POLLIN, 0};
            poll(&p, 1, 100);
        }
        return false;
    }
    bool Ended() {
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        return ended_;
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
    std::string wire_;  // everything the caller's socket got
};

TEST_F(TelnetChatWhileStalled, TheChatAndTheNegotiationWaitBehindTheTextAndNothingIsSentTwice) {
    // The door answers all 400 requests into the queue and waits for him.
    ASSERT_TRUE(DrainUntilQuiet());
    ASSERT_FALSE(Ended());
    Press(kAltC);
    ASSERT_TRUE(DrainUntilQuiet());
    ASSERT_FALSE(Ended());
    // His client asks the door for option after option, reading nothing.
    std::string negotiation;
    for (int i = 0; i < kNegotiations; ++i) {
        negotiation += "\xff\xfd";
        negotiation += static_cast<char>(40 + i % 100);
    }
    ASSERT_TRUE(CallerSends(negotiation));
    ASSERT_FALSE(Ended());
    drawn_.clear();
    // More than 64 KiB of chat, which the caller reads only afterwards.
    std::string typed = "sysop here";
    Press(typed);
    ASSERT_TRUE(DrainUntilQuiet());
    EXPECT_NE(drawn_.find("sysop here"), std::string::npos) << "the chat is open";
    std::string more;
    while (typed.size() + more.size() < 70000) more += static_cast<char>('a' + more.size() % 26);
    Press(more);
    typed += more;
    ASSERT_TRUE(DrainUntilQuiet());
    Press("\033");  // a lone Esc ends the chat
    ASSERT_TRUE(DrainUntilQuiet());
    ASSERT_FALSE(Ended());

    // He reads again: everything up to the chat's end arrives.
    const std::string back = "We now return you to your regularly scheduled Door.";
    ASSERT_TRUE(CallerReadsUntil(back + "\r\n")) << wire_.size() << " bytes";
    Press(kF6);
    const auto deadline = Deadline();
    while (!Ended() && std::chrono::steady_clock::now() < deadline) DrainUntilQuiet();
    ASSERT_TRUE(ended_) << "the door did not end";
    EXPECT_TRUE(WIFEXITED(status_) && WEXITSTATUS(status_) == 0) << status_;
    struct stat after {};
    ASSERT_EQ(stat(info_.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before_.st_ino);  // the game info file was written back

    // Whatever else came before the end.
    for (;;) {
        char buf[65536];
        const ssize_t n = recv(caller_, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        wire_.append(buf, static_cast<size_t>(n));
    }
    const Unwrapped got = Unwrap(wire_);
    // Each request for an option the door does not take is refused, once.
    EXPECT_EQ(got.refusals, static_cast<size_t>(kNegotiations));

    using menutest::Remote;
    using menutest::RemoteLn;
    const std::string help = RemoteLn("") +
                             RemoteLn(
                                 "~(M~)~Kove  ~(H~)~Kire  ~(F~)~Kire  ~(R~)~Keport  ~(S~)~"
                                 "Kecurity Sweep  ~(Q~)~Kuit") +
                             RemoteLn("") + Remote("~DYour Command, Sire? (~C?-Help~D): ~L");
    std::string expected;
    for (int i = 0; i < kHelpRequests; ++i) expected += help;
    expected += RemoteLn("") + RemoteLn("Surprise! You're in Chat with the Sysop!") + Remote("~L") +
                Remote("~L") + typed + RemoteLn("") + RemoteLn(back);
    const size_t first = got.data.find(help);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(Count(got.data, help), static_cast<size_t>(kHelpRequests));
    ASSERT_GE(got.data.size(), first + expected.size());
    EXPECT_TRUE(got.data.compare(first, expected.size(), expected) == 0)
        << "the caller's text differs from the door's output";
    EXPECT_EQ(Count(got.data, "Surprise! You're in Chat with the Sysop!"), 1u);
    EXPECT_EQ(Count(got.data, back), 1u);
}

}  // namespace
