// The call log under a log rotation and in the system log: logrotate run for
// real while nodes write (renaming the log, or copying and cutting it), and
// ZEVUR_LOG=syslog with a syslog socket of the test's own at /dev/log (in a
// mount namespace of the writer's, so that nothing of the machine changes).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "os/CallLog.h"
#include "os/ProcessClock.h"
#include "tests/support/FilesTempDir.h"
#include "tests/support/TestClock.h"

namespace {

constexpr const char* kLogrotate = "/usr/sbin/logrotate";
constexpr LocalDateTime kWhen{2026, 12, 22, 8, 45, 10, 37};

class CallLogRotation : public TempDirTest {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void SetUp() override {
        TempDirTest::SetUp();
        if (!std::filesystem::exists(kLogrotate))
            GTEST_SKIP() << "logrotate is not installed";
        if (geteuid() != 0)
            GTEST_SKIP() << "logrotate takes a configuration of root's only";
        CallLogInit("none");
        clock.Set(kWhen);
    }
    void TearDown() override {
        CallLogInit("none");
        TempDirTest::TearDown();
    }
    // A configuration for the log with `how` ("nocreate" or "copytruncate").
    std::string Config(const std::string& how) const {
        const std::string path = dir_ + "/rotate.conf";
        WriteBytes(path, dir_ + "/ZEVUR.LOG {\n    rotate 1000\n    " + how +
                             "\n    missingok\n    nocompress\n}\n");
        chmod(path.c_str(), 0644);
        return path;
    }
    bool Rotate(const std::string& config) const {
        const std::string command =
            std::string(kLogrotate) + " -f -s " + dir_ + "/state " + config + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    // Every line of the log and of its rotated copies.
    std::vector<std::string> AllLines() const {
        std::vector<std::string> lines;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("ZEVUR.LOG", 0) != 0)
                continue;
            const std::string bytes = ReadBytes(entry.path().string());
            EXPECT_EQ(bytes.find('\0'), std::string::npos) << name << " holds a hole";
            std::istringstream in(bytes);
            std::string line;
            while (std::getline(in, line)) lines.push_back(line);
        }
        return lines;
    }
    // Nodes 1..`nodes` each writing `lines` numbered lines, at a pace that
    // lets the rotations fall between and during their writes.
    std::vector<pid_t> StartNodes(int nodes, int lines) const {
        std::vector<pid_t> children;
        for (int node = 1; node <= nodes; ++node) {
            const pid_t pid = fork();
            if (pid == 0) {
                CallLogSetPath("ZEVUR.LOG");
                CallLogSetNode(node);
                for (int i = 0; i < lines; ++i) {
                    CallLogWrite("event " + std::to_string(i));
                    usleep(300);
                }
                _exit(CallLogLastFailure().empty() ? 0 : 1);
            }
            children.push_back(pid);
        }
        return children;
    }
    static void Join(const std::vector<pid_t>& children) {
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a node lost a line";
        }
    }
};

TEST_F(CallLogRotation, RenamedWhileNodesWriteLosesNoLine) {
    constexpr int kNodes = 6;
    constexpr int kLines = 400;
    const std::string config = Config("nocreate");
    const std::vector<pid_t> nodes = StartNodes(kNodes, kLines);
    int rotations = 0;
    for (int i = 0; i < 25; ++i) {
        if (Rotate(config))
            ++rotations;
        usleep(5000);
    }
    Join(nodes);
    EXPECT_GT(rotations, 0);
    std::map<std::string, int> seen;
    for (const std::string& line : AllLines()) ++seen[line];
    for (int node = 1; node <= kNodes; ++node) {
        for (int i = 0; i < kLines; ++i) {
            const std::string line = CallLogLine(kWhen, node, "", "event " + std::to_string(i));
            EXPECT_EQ(seen[line], 1) << line;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kNodes * kLines));
    RecordProperty("rotations", rotations);
}

// Copied and cut: every line written before the rotation is in the copy,
// every line after it in the log, from its start (no hole where the old end
// was), and none is torn.
TEST_F(CallLogRotation, CopiedAndCutKeepsTheLinesBeforeAndAfter) {
    const std::string config = Config("copytruncate");
    CallLogSetPath("ZEVUR.LOG");
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 50; ++i)
            CallLogWrite("round " + std::to_string(round) + " event " + std::to_string(i));
        ASSERT_TRUE(Rotate(config));
        EXPECT_EQ(ReadBytes(dir_ + "/ZEVUR.LOG"), "");
    }
    for (int i = 0; i < 50; ++i) CallLogWrite("after event " + std::to_string(i));
    std::map<std::string, int> seen;
    for (const std::string& line : AllLines()) ++seen[line];
    EXPECT_EQ(seen.size(), 200u);
    for (const auto& [line, count] : seen) EXPECT_EQ(count, 1) << line;
    const std::string now = ReadBytes(dir_ + "/ZEVUR.LOG");
    EXPECT_EQ(now.rfind(CallLogLine(kWhen, 0, "", "after event 0") + "\n", 0), 0u) << now;
}

// ZEVUR_LOG=syslog: the same line, tagged with the node of the call.
class CallLogSyslog : public TempDirTest {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void TearDown() override {
        CallLogInit("none");
        TempDirTest::TearDown();
    }
};

TEST_F(CallLogSyslog, SendsTheSameLinesTaggedWithTheNode) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a mount namespace needs root";
    const std::string socketPath = dir_ + "/log";
    const int listener = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const pid_t pid = fork();
    if (pid == 0) {
        // /dev/log of this process alone: a fresh /dev in its own mount
        // namespace, holding a link to the test's socket.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0 ||
            symlink(socketPath.c_str(), "/dev/log") != 0)
            _exit(2);
        CallLogInit("syslog");
        clock.Set(kWhen);
        CallLogSetNode(3);
        CallLogSetCaller("Roy Batty");
        CallLogWrite("call start: COM1: fd:3 (telnet)");
        CallLogSetNode(4);  // a node taken from ZEVUR_NODES later
        CallLogWrite("call end: quit, exit 0");
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no mount namespace here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> got;
    for (;;) {
        char buffer[2048];
        const ssize_t n = recv(listener, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            break;
        got.emplace_back(buffer, static_cast<size_t>(n));
    }
    close(listener);
    ASSERT_EQ(got.size(), 2u);
    const std::string pidText = "[" + std::to_string(pid) + "]: ";
    EXPECT_NE(got[0].find("zevur-node3" + pidText +
                          CallLogLine(kWhen, 3, "Roy Batty", "call start: COM1: fd:3 (telnet)")),
              std::string::npos)
        << got[0];
    EXPECT_NE(got[1].find("zevur-node4" + pidText +
                          CallLogLine(kWhen, 4, "Roy Batty", "call end: quit, exit 0")),
              std::string::npos)
        << got[1];
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/syslog"));
}

}  // namespace
