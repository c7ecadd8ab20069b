// ZEVUR_LOG=syslog with a system logger that stopped reading: the door's
// /dev/log (a link to the test's own socket, in a mount namespace of the
// door's alone) has a full queue. The call must play as always, end on
// SIGTERM at once, and tell how many lines the log lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"

namespace {

using doortest::Door;
using doortest::DoorOptions;
using menutest::ReadFile;

// The fixture plays a logger that is present but no longer reads. SetUp binds a datagram socket
// and stuffs its queue, Options() starts a door whose /dev/log leads to that socket, and Drain()
// empties the queue, which is also how a test lets the logger recover.
class SyslogFull : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
            GTEST_SKIP() << "a mount namespace for the door's /dev/log needs root and unshare";
        menutest::WriteWorldIn(dir_.path(), world_);
        socketPath_ = dir_.path() + "/log.sock";
        // Close-on-exec keeps the door from inheriting the test's ends of the socket.
        listener_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and at most size - 1 bytes are copied, so the path stays
        // terminated.
        std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The logger stops reading: its queue is filled to the last datagram.
        filler_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(filler_, 0);
        ASSERT_EQ(connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        while (send(filler_, "filler", 6, MSG_DONTWAIT) == 6) ++filled_;
        // Only a would-block error proves that the loop stopped because the queue was full; after
        // another error the tests would run against a logger that still has room.
        ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
        ASSERT_GT(filled_, 0);
    }
    // This also runs after a skip or a failed assertion in SetUp, when one or both descriptors may
    // still be -1.
    void TearDown() override {
        if (listener_ >= 0)
            close(listener_);
        if (filler_ >= 0)
            close(filler_);
    }
    DoorOptions Options() const {
        DoorOptions options;
        // The private remount keeps the tmpfs over /dev from spreading to the host. bash -c hands
        // the door's program over as $0 and its arguments as $@, and exec keeps the process id, so
        // a signal sent to door.pid() reaches the door and not a shell around it.
        options.prefix = {"/usr/bin/unshare", "-m", "/bin/bash", "-c",
                          "mount --make-rprivate / && mount -t tmpfs tmpfs /dev && ln -s " +
                              socketPath_ + " /dev/log && exec \"$0\" \"$@\""};
        options.env = {{"ZEVUR_LOG", "syslog"}};
        return options;
    }
    // What the logger has been sent and not read yet, the filler left out.
    std::vector<std::string> Drain() const {
        std::vector<std::string> got;
        for (;;) {
            char buffer[4096];
            // Each call takes one whole datagram out of the queue, and with MSG_DONTWAIT an empty
            // queue gives -1 and ends the loop instead of blocking.
            const ssize_t n = recv(listener_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                break;
            const std::string message(buffer, static_cast<size_t>(n));
            if (message != "filler")
                got.push_back(message);
        }
        return got;
    }
    static double SecondsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    menutest::World world_ = menutest::SampleWorld();
    menutest::TempDir dir_;
    std::string socketPath_;
    int listener_ = -1;
    int filler_ = -1;
    int filled_ = 0;
};

TEST_F(SyslogFull, TheCallPlaysToTheMenuAndEndsAsAlways) {
    const auto start = std::chrono::steady_clock::now();
    Door door(dir_.path(), "", Options());
    std::string got;
    ASSERT_TRUE(door.ReadUntil("Your Command", got)) << got << door.Output();
    door.Send("Q");
    door.Received();
    EXPECT_EQ(door.Wait(), 0) << door.Output();
    const double seconds = SecondsSince(start);
    std::printf("[ measured ] a visit with a full syslog queue (%d datagrams) took %.3f s\n",
                filled_, seconds);
    EXPECT_LT(seconds, 10.0);
    // Drained only after the door has ended: reading earlier would make room and let its lines in.
    EXPECT_TRUE(Drain().empty()) << "a line got into a full queue";
    EXPECT_EQ(ReadFile(dir_.path() + "/KR-INFO.1"), FormatGameInfo(world_.info));
}

TEST_F(SyslogFull, SigtermEndsTheCallAtOnceAsANormalEnd) {
    Door door(dir_.path(), "", Options());
    std::string got;
    ASSERT_TRUE(door.ReadUntil("Your Command", got)) << got << door.Output();
    // The clock starts once the menu is up, so start-up does not count towards the limit.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(door.pid(), SIGTERM), 0);
    EXPECT_EQ(door.Wait(), 0) << door.Output();
    const double seconds = SecondsSince(start);
    std::printf("[ measured ] SIGTERM with a full syslog queue ended the call in %.3f s\n",
                seconds);
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(ReadFile(dir_.path() + "/KR-INFO.1"), FormatGameInfo(world_.info));
}

TEST_F(SyslogFull, TheDroppedLinesAreCountedInTheNextLineAndAtTheEnd) {
    Door door(dir_.path(), "", Options());
    std::string got;
    ASSERT_TRUE(door.ReadUntil("Your Command", got)) << got << door.Output();
    // The logger reads again: the lines of the start were lost, the next
    // ones get through.
    EXPECT_TRUE(Drain().empty());
    door.Send("Q");
    door.Received();
    ASSERT_EQ(door.Wait(), 0) << door.Output();
    // The first drain emptied the queue, so these are only lines sent after it, in the order sent.
    const std::vector<std::string> lines = Drain();
    ASSERT_FALSE(lines.empty());
    size_t told = 0;
    for (const std::string& line : lines)
        if (line.find(" earlier lines dropped: the system log did not take them]") !=
            std::string::npos)
            ++told;
    // Exactly one line may carry the notice: a second would mean that the same loss was reported
    // again.
    EXPECT_EQ(told, 1u) << lines.front();
    const std::string& end = lines.back();
    // The last line gives the loss for the whole call, even though an earlier notice has already
    // told of it.
    EXPECT_NE(end.find("call end: quit, exit 0 (the system log did not take "), std::string::npos)
        << end;
    EXPECT_NE(end.find(" lines of this call)"), std::string::npos) << end;
}

}  // namespace
