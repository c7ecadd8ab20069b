// The door's monitor socket with real monitors on it: where it listens and
// with which mode, the greeting, whole frames then changes, keys, monitors
// that misbehave, one that stops reading, stale and live sockets, and
// peers of another user.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/Console.h"
#include "monitor/MonitorPath.h"
#include "monitor/MonitorProtocol.h"
#include "monitor/MonitorServer.h"
#include "os/Clock.h"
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

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return a;
}

bool ApplyTo(MonitorScreen& shown, const MonitorMessage& m) {
    if (m.type == MonitorType::Frame) {
        return ApplyMonitorFrame(m.payload, shown);
    }
    return m.type == MonitorType::Changes && ApplyMonitorChanges(m.payload, shown);
}

// A monitor as a test drives it: raw bytes in, messages out.
class TestMonitor {
  public:
    explicit TestMonitor(const std::string& path) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un a = AddressOf(path);
        connected = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    ~TestMonitor() { Close(); }
    void Close() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    void Send(const std::string& bytes) const {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    bool Readable(int timeoutMs) const {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, timeoutMs) == 1;
    }
    // The next message, reading as needed (no server work is needed for
    // bytes already sent). False at EOF or when none comes.
    bool Next(MonitorMessage& m, int timeoutMs = kDeadlineMs) {
        for (;;) {
            if (reader.Next(m) == MonitorReader::Status::Message)
                return true;
            if (!Readable(timeoutMs))
                return false;
            char buffer[8192];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                eof = true;
                return false;
            }
            reader.Feed(std::string_view(buffer, static_cast<size_t>(n)));
        }
    }
    // True once the door has closed this connection (EOF, after any bytes).
    bool ClosedByDoor() {
        MonitorMessage m;
        while (Next(m, 0)) {
        }
        return eof;
    }
    int fd = -1;
    bool connected = false;
    bool eof = false;
    MonitorReader reader;
};

class MonitorServerTest : public TempDirTest {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void SetUp() override {
        TempDirTest::SetUp();
        socketDir = dir_ + "/sockets";
        screen.cells.fill({' ', 7});
    }
    void TearDown() override {
        server_.Stop();
        TempDirTest::TearDown();
    }
    // The call's details and where its sockets go.
    MonitorCallInfo Call(int node, const std::string& caller, const std::string& link) const {
        MonitorCallInfo info;
        info.node = node;
        info.caller = caller;
        info.link = link;
        info.socketDir = socketDir;
        return info;
    }
    void Start() {
        ASSERT_EQ(server_.Start(Call(3, "Rachael Tyrell", "fd:3")), "");
        ASSERT_NE(server_.Path(), "");
    }
    // One pass of the door's wait: whatever is readable (or, for a monitor
    // left behind, has room) now is served.
    std::string ServeOnce(int timeoutMs = 0) {
        std::vector<int> fds;
        server_.WaitFds(fds);
        std::vector<int> writeFds;
        server_.WriteFds(writeFds);
        std::vector<pollfd> p;
        for (int fd : fds) p.push_back({fd, POLLIN, 0});
        for (int fd : writeFds) p.push_back({fd, POLLOUT, 0});
        std::string keys;
        if (poll(p.data(), p.size(), timeoutMs) > 0) {
            std::vector<int> ready;
            for (const pollfd& q : p) {
                if (q.revents != 0)
                    ready.push_back(q.fd);
            }
            server_.Service(ready, keys);
        }
        return keys;
    }
    // Serves until `done` holds, as the door's wait would.
    template <class Done>
    void ServeUntil(Done done, const char* what, std::string* keys = nullptr) {
        const int64_t end = NowMs() + kDeadlineMs;
        while (!done()) {
            ASSERT_LT(NowMs(), end) << what;
            const std::string k = ServeOnce(20);
            if (keys != nullptr)
                *keys += k;
        }
    }
    // The listening socket and every monitor the door holds.
    size_t ServedDescriptors() const {
        std::vector<int> fds;
        server_.WaitFds(fds);
        return fds.size();
    }
    void Draw() { server_.Draw(screen.cells, screen.cursorColumn, screen.cursorRow); }
    // A monitor that has read the greeting and attached, with its first frame read.
    void Attach(TestMonitor& m, bool keys) {
        ASSERT_TRUE(m.connected);
        const int before = server_.Watching();
        ServeUntil([&] { return m.Readable(0); }, "no greeting");
        MonitorMessage hello, info;
        ASSERT_TRUE(m.Next(hello));
        ASSERT_EQ(hello.type, MonitorType::Hello);
        ASSERT_TRUE(m.Next(info));
        ASSERT_EQ(info.type, MonitorType::Info);
        m.Send(EncodeMonitorAttach(keys));
        ServeUntil([&] { return server_.Watching() == before + 1; }, "no attach");
        Draw();
        MonitorMessage frame;
        ASSERT_TRUE(m.Next(frame));
        ASSERT_EQ(frame.type, MonitorType::Frame);
    }

    std::string socketDir;
    MonitorScreen screen;
    MonitorServer server_{clock};  // the call's, fresh for each case
};

TEST_F(MonitorServerTest, ListensWithMode0600InAPrivateDirectoryAndRemovesItsSocket) {
    Start();
    const std::string path = server_.Path();
    EXPECT_EQ(path, socketDir + "/" + MonitorSocketName(*GameDirKeyOf("."), 3));
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(socketDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    server_.Stop();
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(server_.Path(), "");
}

// Each server is its own: two of them (two nodes' calls) listen side by
// side, and one that goes away removes its socket and leaves the other's.
TEST_F(MonitorServerTest, EachServerIsItsOwnAndRemovesItsSocketWhenItGoes) {
    Start();
    std::string otherPath;
    {
        MonitorServer other{clock};
        ASSERT_EQ(other.Start(Call(4, "Leon Kowalski", "fd:4")), "");
        otherPath = other.Path();
        EXPECT_EQ(otherPath, socketDir + "/" + MonitorSocketName(*GameDirKeyOf("."), 4));
        TestMonitor m(otherPath);
        EXPECT_TRUE(m.connected);
        std::vector<int> fds;
        other.WaitFds(fds);
        EXPECT_EQ(fds.size(), 1u);  // the listening socket only: not accepted yet
        EXPECT_EQ(ServedDescriptors(), 1u);
    }
    EXPECT_FALSE(Exists(otherPath));
    EXPECT_TRUE(Exists(server_.Path()));
}

TEST_F(MonitorServerTest, NoneOffersNoSocket) {
    MonitorCallInfo off = Call(0, "", "");
    off.disabled = true;
    EXPECT_EQ(server_.Start(off), "");
    EXPECT_EQ(server_.Path(), "");
    EXPECT_FALSE(Exists(socketDir));
    std::vector<int> fds;
    server_.WaitFds(fds);
    EXPECT_TRUE(fds.empty());
}

TEST_F(MonitorServerTest, AnUnsafeDirectoryOffersNoSocketAndSaysWhy) {
    ASSERT_EQ(mkdir(socketDir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(socketDir.c_str(), 0777), 0);
    const std::string why = server_.Start(Call(0, "", ""));
    EXPECT_NE(why.find("mode 0777"), std::string::npos) << why;
    EXPECT_EQ(server_.Path(), "");
}

TEST_F(MonitorServerTest, GreetsWithHelloAndTheCallsInfo) {
    Start();
    TestMonitor m(server_.Path());
    ASSERT_TRUE(m.connected);
    ServeUntil([&] { return m.Readable(0); }, "no greeting");
    MonitorMessage hello, info;
    ASSERT_TRUE(m.Next(hello));
    ASSERT_EQ(hello.type, MonitorType::Hello);
    EXPECT_TRUE(DecodeMonitorHello(hello.payload));
    ASSERT_TRUE(m.Next(info));
    ASSERT_EQ(info.type, MonitorType::Info);
    const auto decoded = DecodeMonitorInfo(info.payload);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->node, 3);
    EXPECT_EQ(decoded->caller, "Rachael Tyrell");
    EXPECT_EQ(decoded->link, "fd:3");
    EXPECT_LT(decoded->idleSeconds, 60u);
    // A lister just goes; the door forgets it.
    m.Close();
    ServeOnce(100);
    std::vector<int> fds;
    server_.WaitFds(fds);
    EXPECT_EQ(fds.size(), 1u);  // only the listening socket
}

TEST_F(MonitorServerTest, AWholeFrameOnAttachThenOnlyWhatChanged) {
    Start();
    screen.cells[0] = {'Z', 0x0E};
    TestMonitor m(server_.Path());
    Attach(m, false);
    Draw();  // nothing changed: nothing sent
    EXPECT_FALSE(m.Readable(0));

    screen.cells[24 * 80 + 79] = {'!', 0x1F};
    screen.cursorColumn = 9;
    Draw();
    MonitorMessage changes;
    ASSERT_TRUE(m.Next(changes));
    ASSERT_EQ(changes.type, MonitorType::Changes);
    MonitorScreen shown;
    shown.cells.fill({' ', 7});
    shown.cells[0] = {'Z', 0x0E};
    ASSERT_TRUE(ApplyMonitorChanges(changes.payload, shown));
    EXPECT_EQ(shown.cells[24 * 80 + 79].ch, '!');
    EXPECT_EQ(shown.cursorColumn, 9);
    EXPECT_FALSE(m.Readable(0));
}

TEST_F(MonitorServerTest, KeysOfADrivingMonitorAreDeliveredWhole) {
    Start();
    TestMonitor m(server_.Path());
    Attach(m, true);
    const std::string keys = std::string("\0\x3C", 2) + "x" + std::string("\0\x2E", 2);
    m.Send(EncodeMonitorKeys(keys));
    std::string got;
    ServeUntil([&] { return got.size() >= keys.size(); }, "no keys", &got);
    EXPECT_EQ(got, keys);
}

TEST_F(MonitorServerTest, SeveralMonitorsWatchAtOnce) {
    Start();
    TestMonitor a(server_.Path()), b(server_.Path());
    Attach(a, true);
    Attach(b, false);
    EXPECT_EQ(server_.Watching(), 2);
    screen.cells[100] = {'#', 7};
    Draw();
    MonitorMessage ma, mb;
    ASSERT_TRUE(a.Next(ma));
    ASSERT_TRUE(b.Next(mb));
    EXPECT_EQ(ma.payload, mb.payload);
    server_.Stop();
    MonitorMessage bye;
    ASSERT_TRUE(a.Next(bye));
    EXPECT_EQ(bye.type, MonitorType::Bye);
    EXPECT_TRUE(a.ClosedByDoor());
}

struct BadMonitorCase {
    const char* name;
    std::string sent;  // after the greeting; the monitor then stays connected
    bool closeAfter;
    bool attachFirst;
    bool dropped = true;  // else it waits, attached, for the rest
};

class MonitorServerBadMonitor : public MonitorServerTest,
                                public ::testing::WithParamInterface<BadMonitorCase> {};

// The bad monitor is dropped (or left waiting, for half a message) and a
// good one beside it goes on seeing the screen; no key of the bad one counts.
TEST_P(MonitorServerBadMonitor, LeavesTheDoorAndTheOtherMonitorUnharmed) {
    Start();
    TestMonitor good(server_.Path());
    Attach(good, true);
    TestMonitor bad(server_.Path());
    ASSERT_TRUE(bad.connected);
    if (GetParam().attachFirst) {
        Attach(bad, false);
    }
    if (!GetParam().sent.empty())
        bad.Send(GetParam().sent);
    if (GetParam().closeAfter)
        bad.Close();
    std::string keys;
    for (int i = 0; i < 5; ++i) keys += ServeOnce(20);
    EXPECT_EQ(keys, "");
    if (GetParam().closeAfter) {
        ServeUntil([&] { return ServedDescriptors() == 2; }, "the gone monitor was kept");
    } else if (GetParam().dropped) {
        ServeUntil([&] { return bad.ClosedByDoor(); }, "the bad monitor was not dropped");
    }
    EXPECT_EQ(server_.Watching(), GetParam().dropped ? 1 : 2);

    screen.cells[5] = {'G', 7};
    Draw();
    MonitorMessage m;
    ASSERT_TRUE(good.Next(m));
    EXPECT_EQ(m.type, MonitorType::Changes);
    good.Send(EncodeMonitorKeys("k"));
    std::string got;
    ServeUntil([&] { return !got.empty(); }, "the good monitor's key", &got);
    EXPECT_EQ(got, "k");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorServerBadMonitor,
    ::testing::Values(
        BadMonitorCase{"Garbage", "GET / HTTP/1.0\r\n\r\n", false, false},
        BadMonitorCase{"HugeMessage", std::string("\x42\xFF\xFF", 3) + std::string(65535, 'k'),
                       false, false},
        BadMonitorCase{"KeysBeforeAttach", EncodeMonitorKeys("k"), false, false},
        BadMonitorCase{"KeysFromAViewer", EncodeMonitorKeys("k"), false, true},
        BadMonitorCase{"OtherVersion", std::string("\x41\x07\x00ZVMN\x02\x00\x01", 10), false,
                       false},
        BadMonitorCase{"BadAttach", std::string("\x41\x03\x00ZVM", 6), false, false},
        BadMonitorCase{"HalfAMessage", std::string("\x42\x05\x00", 3) + "ab", false, true, false},
        BadMonitorCase{"HalfAMessageThenGone", std::string("\x41\x07\x00ZV", 5), true, false},
        BadMonitorCase{"ConnectAndVanish", "", true, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(MonitorServerTest, AnotherVersionIsToldSo) {
    Start();
    TestMonitor m(server_.Path());
    ServeUntil([&] { return m.Readable(0); }, "no greeting");
    MonitorMessage hello, info, refused;
    ASSERT_TRUE(m.Next(hello));
    ASSERT_TRUE(m.Next(info));
    m.Send(std::string("\x41\x07\x00ZVMN\x02\x00\x01", 10));
    ServeUntil([&] { return m.Readable(0); }, "no answer");
    ASSERT_TRUE(m.Next(refused));
    EXPECT_EQ(refused.type, MonitorType::Refused);
    EXPECT_EQ(DecodeMonitorByte(refused.payload), uint8_t{1});
}

TEST_F(MonitorServerTest, AMonitorThatStopsReadingNeverBlocksAndGetsAWholeFrameLater) {
    Start();
    TestMonitor m(server_.Path());
    Attach(m, false);
    // Every draw changes every cell: the socket fills within a few hundred
    // kilobytes, and every draw must still return at once.
    const int64_t start = NowMs();
    for (int i = 0; i < 2000; ++i) {
        for (ScreenCell& c : screen.cells) c.ch = static_cast<uint8_t>('a' + i % 26);
        Draw();
    }
    EXPECT_LT(NowMs() - start, 5000) << "the draws waited for the monitor";
    EXPECT_EQ(server_.Watching(), 1);
    // It reads again: what it reads is whole messages, and once it has read
    // everything, the next draw brings the screen as it is now.
    MonitorScreen shown;
    MonitorMessage msg;
    while (m.Next(msg, 0)) {
        ASSERT_TRUE(ApplyTo(shown, msg));
    }
    Draw();
    while (m.Next(msg, 100)) {
        ASSERT_TRUE(ApplyTo(shown, msg));
        Draw();
    }
    EXPECT_EQ(shown.cells[0].ch, screen.cells[0].ch);
    EXPECT_EQ(shown.cells[1999].ch, screen.cells[1999].ch);
}

// Left behind while the caller is idle: no further draw comes, yet once it
// reads again the door sends it the rest and the screen as it is now. While
// it reads nothing, its socket never counts as having room.
TEST_F(MonitorServerTest, AMonitorThatReadsAgainIsBroughtUpToDateWithoutAnotherDraw) {
    Start();
    TestMonitor m(server_.Path());
    Attach(m, false);
    std::vector<int> behind;
    for (int i = 0; i < 2000 && behind.empty(); ++i) {
        for (ScreenCell& c : screen.cells) c.ch = static_cast<uint8_t>('a' + i % 26);
        screen.cursorColumn = 1 + i % kScreenColumns;
        Draw();
        server_.WriteFds(behind);
    }
    ASSERT_EQ(behind.size(), 1u) << "the monitor was never left behind";
    pollfd room{behind[0], POLLOUT, 0};
    EXPECT_EQ(poll(&room, 1, 50), 0) << "a monitor that reads nothing would wake the door";

    MonitorScreen shown;
    const auto upToDate = [&] {
        MonitorMessage msg;
        while (m.Next(msg, 0)) {
            EXPECT_TRUE(ApplyTo(shown, msg));
        }
        for (size_t i = 0; i < shown.cells.size(); ++i) {
            if (shown.cells[i].ch != screen.cells[i].ch ||
                shown.cells[i].attr != screen.cells[i].attr)
                return false;
        }
        return shown.cursorColumn == screen.cursorColumn;
    };
    ServeUntil(upToDate, "the monitor that read again was not brought up to date");
    std::vector<int> none;
    server_.WriteFds(none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(server_.Watching(), 1);
}

// A monitor that shuts its side for reading can never be sent anything: it
// is dropped, and never waited on for room (which would be there at once,
// for ever).
TEST_F(MonitorServerTest, AMonitorShutForReadingIsDropped) {
    Start();
    TestMonitor m(server_.Path());
    Attach(m, false);
    ASSERT_EQ(shutdown(m.fd, SHUT_RD), 0);
    screen.cells[0].ch = 'x';
    Draw();
    std::vector<int> writeFds;
    server_.WriteFds(writeFds);
    EXPECT_TRUE(writeFds.empty());
    Draw();
    EXPECT_EQ(server_.Watching(), 0);
}

TEST_F(MonitorServerTest, MonitorsThatNeverAttachOrNeverReadAreDroppedInTime) {
    clock.Set({2026, 12, 22, 10, 0, 0, 0});
    Start();
    TestMonitor idle(server_.Path());
    TestMonitor stuck(server_.Path());
    Attach(stuck, false);
    ServeUntil([&] { return idle.Readable(0); }, "no greeting");
    for (int i = 0; i < 2000 && server_.Watching() == 1; ++i) {
        for (ScreenCell& c : screen.cells) c.ch = static_cast<uint8_t>('a' + i % 26);
        Draw();
    }
    clock.AdvanceMs(29000);
    Draw();
    EXPECT_FALSE(idle.ClosedByDoor());
    clock.AdvanceMs(2000);
    Draw();
    EXPECT_TRUE(idle.ClosedByDoor());
    EXPECT_EQ(server_.Watching(), 1);
    clock.AdvanceMs(60000);
    Draw();
    EXPECT_EQ(server_.Watching(), 0);
}

// A connection that never says a word, to a door asleep in its key wait
// (which would sleep two minutes here, to the next minute boundary in a
// call): the wait itself ends in time, and the connection is dropped 30
// seconds after it came, not at the next wake-up for something else.
TEST_F(MonitorServerTest, ASilentConnectionIsDroppedThirtySecondsAfterItCame) {
    clock.Set({2026, 12, 22, 10, 0, 0, 0});
    Start();
    EXPECT_EQ(server_.TimeoutMs(), -1);
    TestMonitor idle(server_.Path());
    ServeUntil([&] { return idle.Readable(0); }, "no greeting");
    const int64_t came = SecondsSince1970(clock.Now());
    // The door's one wait as it sleeps for the monitors: their descriptors,
    // bounded by their own deadline.
    for (int wait = 0; wait < 3 && !idle.ClosedByDoor(); ++wait) {
        std::vector<int> fds;
        std::vector<int> writeFds;
        server_.WaitFds(fds);
        server_.WriteFds(writeFds);
        const int deadline = server_.TimeoutMs();
        std::vector<int> ready;
        if (!clock.Wait(fds, writeFds, deadline < 0 || deadline > 120000 ? 120000 : deadline,
                        &ready)) {
            server_.DropLate();
        } else {
            std::string keys;
            server_.Service(ready, keys);
        }
    }
    EXPECT_TRUE(idle.ClosedByDoor());
    const int64_t after = SecondsSince1970(clock.Now()) - came;
    EXPECT_GE(after, 30);
    EXPECT_LE(after, 32);
    EXPECT_EQ(server_.TimeoutMs(), -1);
}

TEST_F(MonitorServerTest, AStaleSocketIsReplacedALiveOneIsNot) {
    ASSERT_EQ(mkdir(socketDir.c_str(), 0700), 0);
    const std::string path = socketDir + "/" + MonitorSocketName(*GameDirKeyOf("."), 3);
    const sockaddr_un a = AddressOf(path);
    // Stale: bound and closed, as a killed door leaves it.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    close(stale);
    Start();
    TestMonitor m(server_.Path());
    EXPECT_TRUE(m.connected);
    server_.Stop();

    int live = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(live, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(live, 1), 0);
    const std::string why = server_.Start(Call(3, "x", "local"));
    EXPECT_NE(why.find("another door"), std::string::npos) << why;
    EXPECT_TRUE(Exists(path));
    close(live);
}

TEST_F(MonitorServerTest, APeerOfAnotherUserIsRefusedWithoutAByte) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    Start();
    // Someone opened the directory and the socket to everybody after the
    // door checked them: the peer's credentials still keep others out.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(socketDir.c_str(), 0755), 0);
    ASSERT_EQ(chmod(server_.Path().c_str(), 0666), 0);
    const std::string path = server_.Path();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        alarm(20);
        TestMonitor other(path);
        if (!other.connected)
            _exit(4);
        char c;
        const ssize_t n = recv(other.fd, &c, 1, 0);
        _exit(n <= 0 ? 0 : 1);  // closed, and not a byte sent
    }
    int status = 0;
    ServeUntil([&] { return waitpid(child, &status, WNOHANG) == child; },
               "the other user's monitor");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(server_.Watching(), 0);
    std::vector<int> fds;
    server_.WaitFds(fds);
    EXPECT_EQ(fds.size(), 1u);
}

}  // namespace
