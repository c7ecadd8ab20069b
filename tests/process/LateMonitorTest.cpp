// The built door with no console (ZEVUR_CONSOLE=none) and nobody watching,
// its caller asking for help at the menu until the screen has scrolled; then
// a monitor attaches through the node's socket, speaking the protocol itself.
// Its first frame is the whole screen as the caller has it (the start-up
// lines still above the menus, the prompt, the status bar in its colours, the
// cursor after the prompt), and what the door writes afterwards reaches it:
// at the end, the monitor's screen is the door's screen dump row for row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "monitor/MonitorClient.h"
#include "monitor/MonitorPath.h"
#include "monitor/MonitorProtocol.h"
#include "tests/support/ConsoleDoor.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/MonitorWait.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDeadlineMs = 30000;
constexpr const char* kPrompt = "Your Command";

class LateMonitorProcessTest : public doortest::ConsoleDoorTest {
  protected:
    void SetUp() override {
        doortest::ConsoleDoorTest::SetUp();
        std::filesystem::permissions(sockets_.path(), std::filesystem::perms::owner_all);
        setenv("ZEVUR_MONITOR_DIR", sockets_.path().c_str(), 1);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        caller_ = pair[0];
        fcntl(caller_, F_SETFL, O_NONBLOCK);
        Start(pair[1], {.console = false,
                        .args = {},
                        .env = {{"ZEVUR_SCREEN_DUMP", dir_.path() + "/screen.txt"}}});
        deadline_ = Clock::now() + std::chrono::milliseconds(kDeadlineMs);
    }
    void TearDown() override {
        if (monitor_ >= 0)
            close(monitor_);
        close(caller_);
        unsetenv("ZEVUR_MONITOR_DIR");
        doortest::ConsoleDoorTest::TearDown();
    }
    // Reads the caller's side until `count` more prompts have come.
    bool CallerReadsPrompts(int count) {
        while (count > 0 && Clock::now() < deadline_) {
            char buf[8192];
            const ssize_t n = read(caller_, buf, sizeof buf);
            if (n <= 0) {
                pollfd p{caller_, POLLIN, 100};
                poll(&p, 1, 100);
                continue;
            }
            pending_.append(buf, static_cast<size_t>(n));
            for (size_t at; count > 0 && (at = pending_.find(kPrompt)) != std::string::npos;) {
                pending_.erase(0, at + std::strlen(kPrompt));
                --count;
            }
        }
        return count == 0;
    }
    void CallerSends(const std::string& keys) {
        ASSERT_EQ(write(caller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Connects to node 1's socket as a monitor and attaches.
    void Attach() {
        ASSERT_TRUE(doortest::WaitForMonitorNode(sockets_.path(), dir_.path(), 1, deadline_));
        const std::optional<std::string> key = GameDirKeyOf(dir_.path());
        ASSERT_TRUE(key);
        std::string why;
        const std::vector<MonitorNode> nodes = ListMonitorNodes(sockets_.path(), *key, why);
        ASSERT_EQ(nodes.size(), 1u) << why;
        monitor_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, nodes[0].path.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(connect(monitor_, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
        const std::string attach = EncodeMonitorAttach(false);
        ASSERT_EQ(send(monitor_, attach.data(), attach.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(attach.size()));
    }
    // The next message from the door; false when none came by the deadline.
    bool Next(MonitorMessage& m) {
        while (Clock::now() < deadline_) {
            if (reader_.Next(m) == MonitorReader::Status::Message)
                return true;
            pollfd p{monitor_, POLLIN, 0};
            if (poll(&p, 1, 100) != 1)
                continue;
            char buffer[16384];
            const ssize_t n = recv(monitor_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            reader_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
        }
        return false;
    }
    static std::string RowOf(const MonitorScreen& screen, int row) {
        std::string text;
        for (int c = 1; c <= kScreenColumns; ++c)
            text += static_cast<char>(
                screen.cells[static_cast<size_t>((row - 1) * kScreenColumns + c - 1)].ch);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    menutest::TempDir sockets_;
    int caller_ = -1;
    int monitor_ = -1;
    std::string pending_;
    Clock::time_point deadline_;
    MonitorReader reader_;
};

TEST_F(LateMonitorProcessTest, SeesTheCallersScreenWholeAndWhatFollows) {
    ASSERT_TRUE(CallerReadsPrompts(1)) << "no first prompt";
    // Each help is the menu's line, a blank and the prompt again.
    constexpr int kHelps = 6;  // the first prompt stays on the screen, at row 5
    for (int help = 0; help < kHelps; ++help) {
        CallerSends("?");
        ASSERT_TRUE(CallerReadsPrompts(1)) << "no prompt after help " << help;
    }
    Attach();
    MonitorMessage frame;  // after the greeting: the hello and the call's details
    do {
        ASSERT_TRUE(Next(frame)) << "no frame after the attach";
    } while (frame.type != MonitorType::Frame);
    MonitorScreen shown;
    ASSERT_TRUE(ApplyMonitorFrame(frame.payload, shown));

    // The prompt on the last text row, the cursor after it; above it each
    // help in order, and above them the start-up's lines that scrolled up.
    ASSERT_EQ(shown.cursorRow, 23);
    const std::string promptRow = RowOf(shown, 23);
    ASSERT_EQ(promptRow.find(kPrompt), 0u) << promptRow;
    EXPECT_EQ(shown.cursorColumn, static_cast<int>(promptRow.size()) + 2);
    for (int help = 0; help < kHelps; ++help) {
        const int prompt = 23 - 3 * help;
        EXPECT_EQ(RowOf(shown, prompt), promptRow) << "row " << prompt;
        EXPECT_EQ(RowOf(shown, prompt - 1), "") << "row " << prompt - 1;
        EXPECT_NE(RowOf(shown, prompt - 2).find("uit"), std::string::npos) << "row " << prompt - 2;
    }
    const int firstPrompt = 23 - 3 * kHelps;
    EXPECT_EQ(RowOf(shown, firstPrompt), promptRow);
    for (int r = 1; r < firstPrompt - 1; ++r)
        EXPECT_EQ(RowOf(shown, r).find(kPrompt), std::string::npos) << "row " << r;
    EXPECT_FALSE(RowOf(shown, firstPrompt - 2).empty());
    // The status bar: both rows white on blue, the first with its text.
    for (int c = 0; c < 2 * kScreenColumns; ++c)
        ASSERT_EQ(shown.cells[static_cast<size_t>(23 * kScreenColumns + c)].attr, 0x1F) << c;
    EXPECT_FALSE(RowOf(shown, 24).empty());

    // What follows reaches the monitor: one more help, then the end, whose
    // last drawing comes before the goodbye. The monitor's screen then is
    // the door's last screen, as its dump has it.
    CallerSends("?");
    ASSERT_TRUE(CallerReadsPrompts(1));
    CallerSends("Q");
    MonitorMessage m;
    int changes = 0;
    for (;;) {
        ASSERT_TRUE(Next(m)) << "the call's end never came to the monitor";
        if (m.type == MonitorType::Bye)
            break;
        ASSERT_EQ(m.type, MonitorType::Changes);
        ASSERT_TRUE(ApplyMonitorChanges(m.payload, shown));
        ++changes;
    }
    EXPECT_GE(changes, 1);
    ExpectNormalEnd();
    const std::string dump = menutest::ReadFile(dir_.path() + "/screen.txt");
    std::string rows;
    for (int r = 1; r <= kScreenRows; ++r) rows += RowOf(shown, r) + "\n";
    EXPECT_EQ(rows, dump);
}

}  // namespace
