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
#include "call/Output.h"
#include "call/StatusBar.h"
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
        if (connectAtOnce)
            Connect();
    }
    // The monitor's connection to the door's socket.
    void Connect() {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, call.monitors.Path().c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    }
    void TearDown() override {
        call.monitors.Stop();
        if (fd >= 0)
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
    bool connectAtOnce = true;  // the monitor connects before the test's first line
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

// A monitor that attaches to a headless call long after the call began, the
// call having had nobody to draw its console for (so its rows stayed where
// the scrolls left them): its first frame is the whole screen as it stands,
// the text written before it came included, the status bar in its place and
// colours, the cursor where it is; what follows reaches it as changes.
class LateMonitorTest : public ConsoleMonitorTest {
  protected:
    LateMonitorTest() { connectAtOnce = false; }
    // The console's every cell and the cursor, as the monitor should show them.
    void ExpectShows(const MonitorScreen& shown, const char* when) {
        SCOPED_TRACE(when);
        for (int r = 1; r <= kScreenRows; ++r) {
            for (int c = 1; c <= kScreenColumns; ++c) {
                const ScreenCell want = call.console.CellAt(c, r);
                const ScreenCell got =
                    shown.cells[static_cast<size_t>((r - 1) * kScreenColumns + c - 1)];
                ASSERT_TRUE(got.ch == want.ch && got.attr == want.attr) << c << "," << r;
            }
        }
        EXPECT_EQ(shown.cursorColumn, call.console.ScreenColumn());
        EXPECT_EQ(shown.cursorRow, call.console.ScreenRow());
    }
    void Lines(int from, int to) {
        for (int n = from; n <= to; ++n) {
            DoorWriteLn(call, "~Kline ~L" + std::to_string(n));
            if (n % 10 == 0) {
                DrawStatusBar(call);  // as the key wait does
                SleepUntilInputOrTick(call, 0);
            }
        }
        DoorWrite(call, "~PCommand~L: ");
        DrawStatusBar(call);
    }
};

TEST_F(LateMonitorTest, SeesTheWholeScreenAndTheStatusBarAndWhatFollows) {
    call.term.CarrierCheckOff = true;  // a local call: the text goes to the console alone
    call.door.StatusPages[1] = "Roy Batty        Node 4   Time left: 59";
    call.door.StatusPage = 1;
    call.console.SetWindow(1, 1, kScreenColumns, 23);
    Lines(1, 60);  // 60 lines through a window of 23 rows: the rows turned
    SleepUntilInputOrTick(call, 0);

    Connect();
    WaitUntil([&] { return Readable(fd, 0); }, "no greeting");
    MonitorMessage hello, info;
    ASSERT_TRUE(Next(hello, kDeadlineMs));
    ASSERT_TRUE(Next(info, kDeadlineMs));
    Send(EncodeMonitorAttach(false));
    WaitUntil([&] { return Readable(fd, 0); }, "no frame after the attach");
    MonitorMessage frame;
    ASSERT_TRUE(Next(frame, kDeadlineMs));
    ASSERT_EQ(frame.type, MonitorType::Frame);
    MonitorScreen shown;
    ASSERT_TRUE(ApplyMonitorFrame(frame.payload, shown));
    ExpectShows(shown, "the first frame");
    const auto rowText = [&shown](int row) {
        std::string text;
        for (int c = 1; c <= kScreenColumns; ++c)
            text += static_cast<char>(
                shown.cells[static_cast<size_t>((row - 1) * kScreenColumns + c - 1)].ch);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(rowText(1), "line 39");  // written long before the monitor came
    EXPECT_EQ(rowText(22), "line 60");
    EXPECT_EQ(rowText(23), "Command:");
    EXPECT_EQ(rowText(24), call.door.StatusPages[1]);
    EXPECT_EQ(shown.cells[23 * kScreenColumns].attr, 0x1F);
    EXPECT_EQ(shown.cells[25 * kScreenColumns - 1].attr, 0x1F);
    EXPECT_EQ(shown.cursorColumn, 10);
    EXPECT_EQ(shown.cursorRow, 23);

    DoorWriteLn(call, "");
    Lines(61, 75);
    // The last draw puts what is left into the monitor's socket at once (a
    // unix socket with room); every message since the frame is there.
    SysopViewRefresh(call.console, call.monitors);
    int changesSeen = 0;
    for (MonitorMessage changes; Next(changes, 0); ++changesSeen) {
        ASSERT_EQ(changes.type, MonitorType::Changes);
        ASSERT_TRUE(ApplyMonitorChanges(changes.payload, shown));
    }
    EXPECT_GE(changesSeen, 1);
    ExpectShows(shown, "after the changes");
    EXPECT_EQ(rowText(22), "line 75");
}

}  // namespace
