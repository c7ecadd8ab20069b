// The built door run as a node runs it, for what a caller's link brings:
// the Backspace key of today's terminals (DEL) on each kind of link (a
// socket handed over as a descriptor, a pty as standard input and output,
// a pty standing in for a serial device): at the planet prompt of Hire the
// caller types a sector letter and takes it back with DEL, in the codename
// editor he types "zox" and takes back the x, so the spy starts on the home
// world and is called "Zo". And the port's character set as the sysop sees
// it: the start-up report and the debug log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "spy/SpyRecords.h"
#include "tests/support/MenuWorld.h"

namespace {

constexpr int kDeadlineMs = 60000;

enum class LinkKind { Socket, StdioPty, SerialPty };

struct LinkCase {
    const char* name;
    LinkKind kind;
};

// "h", then "c" taken back with DEL and the home world B2, then "zox", the x
// taken back with DEL, Enter, and "q".
const std::string kKeys =
    "hc\x7f"
    "b2zox\x7f\rq";

// The sample world in a directory of its own, and the door run on it.
class DoorOnLinkTest : public testing::Test {
  protected:
    void SetUp() override { menutest::WriteWorldIn(dir_.path(), world_); }

    // Runs the door with the caller's end `caller` (what the test writes
    // to and reads from) and returns its exit code, -1 after the deadline.
    int Run(int caller, const std::vector<std::string>& env, int stdio, int link,
            const std::string& keys = kKeys, const char* switches = nullptr) {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.path().c_str()) != 0)
                _exit(120);
            int null = open("/dev/null", O_RDWR);
            int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(stdio >= 0 ? stdio : null, 0);
            dup2(stdio >= 0 ? stdio : null, 1);
            dup2(out, 2);
            if (link >= 0)
                dup2(link, 3);
            for (int n = 1; n <= 8; ++n) unsetenv(("ZEVUR_COM" + std::to_string(n)).c_str());
            unsetenv("ZEVUR_CHARSET1");
            setenv("ZEVUR_CONSOLE", "none", 1);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            if (stdio >= 0)
                setsid();
            execl(ZEVUR_BUILD_DIR "/zevur", ZEVUR_BUILD_DIR "/zevur", "/N1", switches, nullptr);
            _exit(127);
        }
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        received_.clear();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
        bool sent = false;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                break;
            pollfd p[2] = {{caller, POLLIN, 0}, {pidfd, POLLIN, 0}};
            if (poll(p, 2, static_cast<int>(left)) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                char buf[4096];
                const ssize_t n = read(caller, buf, sizeof buf);
                if (n > 0)
                    received_.append(buf, static_cast<size_t>(n));
                // The keys go once the door has greeted: on a pty the
                // line is raw from then on.
                if (!sent && received_.find("Sire?") != std::string::npos) {
                    EXPECT_EQ(write(caller, keys.data(), keys.size()),
                              static_cast<ssize_t>(keys.size()));
                    sent = true;
                }
            }
            if (p[1].revents & POLLIN)
                break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(pidfd);
            return -1;
        }
        close(pidfd);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Read(const char* name) const {
        return menutest::ReadFile(dir_.path() + "/" + name);
    }

    menutest::World world_ = menutest::SampleWorld();
    menutest::TempDir dir_;
    std::string received_;
};

class DeleteKeyProcess : public DoorOnLinkTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(DeleteKeyProcess, ErasesAtThePlanetPromptAndInTheCodename) {
    int code = -1;
    switch (GetParam().kind) {
        case LinkKind::Socket: {
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            code = Run(pair[0], {"ZEVUR_COM1=fd:3"}, -1, pair[1]);
            close(pair[0]);
            close(pair[1]);
            break;
        }
        case LinkKind::StdioPty:
        case LinkKind::SerialPty: {
            const int master = posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(master, 0);
            ASSERT_EQ(grantpt(master), 0);
            ASSERT_EQ(unlockpt(master), 0);
            const std::string path = ptsname(master);
            if (GetParam().kind == LinkKind::StdioPty) {
                const int slave = open(path.c_str(), O_RDWR | O_NOCTTY);
                ASSERT_GE(slave, 0);
                code = Run(master, {"ZEVUR_COM1=stdio"}, slave, -1);
                close(slave);
            } else {
                static std::string binding;
                binding = "ZEVUR_COM1=" + path;
                code = Run(master, {binding}, -1, -1);
            }
            close(master);
            break;
        }
    }
    EXPECT_EQ(code, 0) << received_;
    // What the caller saw: the sector name taken back, then the x.
    EXPECT_NE(received_.find("Zox\b \b"), std::string::npos) << received_;
    const std::string file = menutest::ReadFile(dir_.path() + "/ZEVUR.DAT");
    ASSERT_EQ(file.size(), kSpyRecordSize);
    const SpyRecord spy = DecodeSpyRecord(reinterpret_cast<const uint8_t*>(file.data()));
    EXPECT_EQ(spy.Codename, "Zo");
    EXPECT_EQ(spy.Location, menutest::kHome);
    EXPECT_EQ(spy.Owner, menutest::kCaller);
}

INSTANTIATE_TEST_SUITE_P(Links, DeleteKeyProcess,
                         testing::Values(LinkCase{"Socket", LinkKind::Socket},
                                         LinkCase{"StdioPty", LinkKind::StdioPty},
                                         LinkCase{"SerialPty", LinkKind::SerialPty}),
                         [](const auto& row) { return std::string(row.param.name); });

// The character set chosen for the port: in the start-up report when the
// sysop has named one, and in the debug log in any case.
struct ReportCase {
    const char* name;
    const char* setting;     // nullptr: unset
    const char* reportLine;  // nullptr: no such line
    const char* logLine;
};

class CharsetReport : public DoorOnLinkTest, public testing::WithParamInterface<ReportCase> {};

TEST_P(CharsetReport, ShownToTheSysopAndLogged) {
    std::vector<std::string> env = {"ZEVUR_COM1=fd:3",
                                    "ZEVUR_SCREEN_DUMP=" + dir_.path() + "/screen.txt"};
    if (GetParam().setting != nullptr)
        env.push_back(std::string("ZEVUR_CHARSET1=") + GetParam().setting);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(Run(pair[0], env, -1, pair[1], "q", "/DEBUG"), 0) << received_;
    close(pair[0]);
    close(pair[1]);
    const std::string screen = Read("screen.txt");
    const std::string report = " \376\376\376 Charset    : ";
    if (GetParam().reportLine == nullptr) {
        EXPECT_EQ(screen.find(report), std::string::npos) << screen;
    } else {
        EXPECT_NE(screen.find(report + GetParam().reportLine + "\n"), std::string::npos) << screen;
    }
    EXPECT_NE(Read("DEBUG.LOG").find(std::string(GetParam().logLine) + "\r\n"), std::string::npos)
        << Read("DEBUG.LOG");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CharsetReport,
    testing::Values(ReportCase{"Unset", nullptr, nullptr, "COM1 character set: cp437"},
                    ReportCase{"Utf8", "utf8", "utf8", "COM1 character set: utf8"},
                    ReportCase{
                        "Unknown", "latin1", "cp437 (ZEVUR_CHARSET1 names no character set)",
                        "COM1 character set: cp437 (ZEVUR_CHARSET1 names no character set)"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
