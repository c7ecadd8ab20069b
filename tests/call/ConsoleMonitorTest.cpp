// The console with a monitor attached: the monitor is served inside the
// call's one wait, its keys come out of the console's keyboard queue like the
// local keyboard's, the model reaches it when the console is drawn (and
// nothing when nothing changed), and the console's end says goodbye and
// removes the socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "call/Call.h"
#include "call/CallWait.h"
#include "console/Console.h"
#include "monitor/MonitorProtocol.h"
#include "monitor/MonitorServer.h"
#include "monitor/SysopView.h"
#include "os/ProcessClock.h"
#include "tests/support/FilesTempDir.h"
#include "tests/support/TestClock.h"

namespace {

constexpr int kDeadlineMs = 10000;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

class ConsoleMonitorTest : public TempDirTest {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    Call call{clock};  // the call's state, fresh for each test
    void SetUp() override {
        TempDirTest::SetUp();
        MonitorCallInfo info;
        info.node = 4;
        info.caller = "Roy Batty";
        info.link = "stdio";
        info.socketDir = dir_ + "/monitors";
        ASSERT_EQ(call.monitors.Start(info), "");
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, call.monitors.Path().c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    }
    void TearDown() override {
        call.monitors.Stop();
        close(fd);
        unsetenv("ZEVUR_MONITOR_DIR");
        TempDirTest::TearDown();
    }
    // The door's side waits (as the key wait does) until `done` holds.
    template <class Done>
    void WaitUntil(Done done, const char* what) {
        const int64_t end = NowMs() + kDeadlineMs;
        while (!done()) {
            ASSERT_LT(NowMs(), end) << what;
            SleepUntilInputOrTick(call, 50);
        }
    }
    bool Next(MonitorMessage& m, int timeoutMs) {
        for (;;) {
            if (reader.Next(m) == MonitorReader::Status::Message)
                return true;
            if (!Readable(fd, timeoutMs))
                return false;
            char buffer[8192];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            reader.Feed(std::string_view(buffer, static_cast<size_t>(n)));
        }
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    int fd = -1;
    MonitorReader reader;
};

TEST_F(ConsoleMonitorTest, KeysComeOutOfTheKeyboardQueueAndTheScreenGoesOut) {
    WaitUntil([&] { return Readable(fd, 0); }, "no greeting");
    MonitorMessage hello, info;
    ASSERT_TRUE(Next(hello, kDeadlineMs));
    ASSERT_TRUE(Next(info, kDeadlineMs));
    const auto details = DecodeMonitorInfo(info.payload);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->node, 4);
    EXPECT_EQ(details->link, "stdio");

    Send(EncodeMonitorAttach(true) + EncodeMonitorKeys(std::string("\0\x40x", 3)));
    WaitUntil([this] { return call.console.KeyPressed(); }, "the monitor's keys did not arrive");
    EXPECT_EQ(call.console.ReadKey(), 0);
    EXPECT_EQ(call.console.ReadKey(), 0x40);  // F6
    EXPECT_EQ(call.console.ReadKey(), 'x');
    EXPECT_FALSE(call.console.KeyPressed());

    call.console.attribute = 0x1F;
    call.console.Write("Hello");
    SysopViewRefresh(call.console, call.monitors);
    MonitorMessage frame;
    ASSERT_TRUE(Next(frame, kDeadlineMs));
    ASSERT_EQ(frame.type, MonitorType::Frame);
    MonitorScreen shown;
    ASSERT_TRUE(ApplyMonitorFrame(frame.payload, shown));
    EXPECT_EQ(shown.cells[0].ch, 'H');
    EXPECT_EQ(shown.cells[4].ch, 'o');
    EXPECT_EQ(shown.cells[4].attr, 0x1F);
    EXPECT_EQ(shown.cursorColumn, 6);
    EXPECT_EQ(shown.cursorRow, 1);

    SysopViewRefresh(call.console, call.monitors);  // nothing changed: nothing is sent
    EXPECT_FALSE(Readable(fd, 0));
    call.console.Write("!");
    SysopViewRefresh(call.console, call.monitors);
    MonitorMessage changes;
    ASSERT_TRUE(Next(changes, kDeadlineMs));
    ASSERT_EQ(changes.type, MonitorType::Changes);
    ASSERT_TRUE(ApplyMonitorChanges(changes.payload, shown));
    EXPECT_EQ(shown.cells[5].ch, '!');

    const std::string path = call.monitors.Path();
    SysopViewShutdown(call.console, call.monitors);
    MonitorMessage bye;
    ASSERT_TRUE(Next(bye, kDeadlineMs));
    EXPECT_EQ(bye.type, MonitorType::Bye);
    EXPECT_FALSE(Next(bye, kDeadlineMs));  // and closed
    EXPECT_FALSE(Exists(path));
}

}  // namespace
