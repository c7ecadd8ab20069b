// The link's output queue: writing only appends, Link::Send hands the OS what
// it takes and never waits, and a queue that makes no progress for five
// minutes means the caller is gone. The waits here do what the one wait of
// the call does with the link: sleep until room or input, send, read. Timed
// with the fake clock, which moves only when the test sleeps through the
// clock source.
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

#include "link/Link.h"
#include "os/CallLog.h"
#include "os/Clock.h"
#include "os/ProcessClock.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/TestClock.h"

using namespace linktest;

namespace {

constexpr LocalDateTime kStart = {2026, 3, 14, 10, 57, 30, 0};

int64_t FakeSecondsSinceStart(TestClock& clock) {
    LocalDateTime t = clock.Now();
    int64_t days = t.day - kStart.day;  // within one month here
    return ((days * 24 + t.hour - kStart.hour) * 60 + t.minute - kStart.minute) * 60 + t.second -
           kStart.second;
}

// Sleeps until the queue has room or `maxMs` passes (bounded by the stuck-send
// limit), then sends: one pass of the one wait, as far as the link goes.
void WaitAndSend(Clock& clock, Link& link, int maxMs = -1) {
    int64_t timeout = link.SendDeadlineMs();
    if (maxMs >= 0 && (timeout < 0 || maxMs < timeout))
        timeout = maxMs;
    clock.Wait({}, {link.OutputFd()}, static_cast<int>(timeout), nullptr);
    link.Send();
}

class LinkSendLimitTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void SetUp() override {
        ASSERT_TRUE(OpenSocketPair(&pair_));
        ASSERT_TRUE(link_.Open(BindPort(1, FdBinding(pair_.door)), 0));
        clock.Set(kStart);
        CallLogInit("none");
    }
    void TearDown() override {
        clock.SetSleepHook(nullptr);
        link_.Close();
        CallLogInit("none");
    }
    SocketPair pair_;
    Link link_{clock};
    // More than the socket buffers of both ends hold.
    std::string text_ = std::string(4 << 20, 'x');
};

TEST_F(LinkSendLimitTest, WritingNeverWaits) {
    ASSERT_TRUE(link_.Write(reinterpret_cast<const uint8_t*>(text_.data()), text_.size()));
    EXPECT_EQ(FakeSecondsSinceStart(clock), 0);
    EXPECT_GT(link_.Queued(), 0u);  // what the OS refused waits in the queue
    EXPECT_EQ(link_.OutputFd(), pair_.door);
    EXPECT_TRUE(link_.Carrier());
}

TEST_F(LinkSendLimitTest, CallerWhoStopsReadingIsGoneAfterFiveMinutes) {
    ASSERT_TRUE(link_.Write(reinterpret_cast<const uint8_t*>(text_.data()), text_.size()));
    while (link_.Carrier() && FakeSecondsSinceStart(clock) < 3600) WaitAndSend(clock, link_);
    EXPECT_FALSE(link_.Carrier());
    int64_t waited = FakeSecondsSinceStart(clock);
    EXPECT_GE(waited, 300);
    EXPECT_LE(waited, 302);
    // The reason the call log's end line gives.
    EXPECT_EQ(CallLogEndReason(), "stuck send (the caller took no bytes for five minutes)");
    EXPECT_EQ(link_.Queued(), 0u);
}

TEST_F(LinkSendLimitTest, SlowReaderWithinTheLimitGetsEverything) {
    size_t received = 0;
    clock.SetSleepHook([&] {
        // The caller reads again after four minutes and keeps up from then.
        if (FakeSecondsSinceStart(clock) >= 240) {
            received += ReadAvailable(pair_.peer).size();
        }
    });
    ASSERT_TRUE(link_.Write(reinterpret_cast<const uint8_t*>(text_.data()), text_.size()));
    // Steps of a second, as a key wait that looks at its clock would take.
    while (link_.Carrier() && link_.Queued() > 0) WaitAndSend(clock, link_, 1000);
    EXPECT_TRUE(link_.Carrier());
    EXPECT_GE(FakeSecondsSinceStart(clock), 240);
    clock.SetSleepHook(nullptr);
    received += ReadFd(pair_.peer, text_.size() - received).size();
    EXPECT_EQ(received, text_.size());
    EXPECT_EQ(CallLogEndReason(), "");
}

// A clock set back or forward by an hour while the queue waits for the caller
// is no stuck send: the limit is measured on the monotonic reading.
TEST_F(LinkSendLimitTest, ASetClockIsNoStuckSend) {
    for (int64_t jump : {int64_t{-3600000}, int64_t{3600000}}) {
        SCOPED_TRACE(jump);
        CallLogInit("none");
        clock.Set(kStart);
        ASSERT_TRUE(link_.Write(reinterpret_cast<const uint8_t*>(text_.data()), text_.size()));
        WaitAndSend(clock, link_, 10000);
        clock.JumpMs(jump);
        WaitAndSend(clock, link_, 10000);
        EXPECT_TRUE(link_.Carrier());
        EXPECT_EQ(CallLogEndReason(), "");
        // The caller reads again: everything arrives.
        ReadAvailable(pair_.peer);
        while (link_.Carrier() && link_.Queued() > 0) {
            WaitAndSend(clock, link_, 1000);
            ReadAvailable(pair_.peer);
        }
        EXPECT_TRUE(link_.Carrier());
    }
}

// 1 MiB written to a telnet caller whose socket takes little at a time, with
// his keys and his negotiation read in between: the telnet answers join the
// queue behind the text already in it, and the caller gets every byte of the
// text once, in order.
TEST(LinkQueueTelnet, OneMiBWithTheCallersBytesAndTelnetAnswersInBetween) {
    TestClock clock;
    ProcessClockScope processClock{clock};
    SocketPair pair;
    ASSERT_TRUE(OpenTcpPair(&pair));
    // Room for a few of the pieces below, not for the whole text.
    const int small = 32768;
    setsockopt(pair.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const int one = 1;
    setsockopt(pair.peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Link link{clock};
    ASSERT_TRUE(link.Open(BindPort(1, FdBinding(pair.door)), 0));
    std::string wire = ReadFd(pair.peer, 9);  // the opening negotiation

    std::string text;
    for (size_t i = 0; text.size() < (1u << 20); ++i) text += static_cast<char>(i * 7 % 256);
    std::string written;
    std::string typedKeys;  // what the caller typed
    std::string doorKeys;   // what the door read
    size_t asked = 0;
    size_t mostQueued = 0;
    for (size_t at = 0; at < text.size(); at += 4000) {
        const std::string piece = text.substr(at, 4000);
        ASSERT_TRUE(link.Write(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
        written += piece;
        mostQueued = std::max(mostQueued, link.Queued());
        // The caller types a key and asks for an option the door refuses.
        const std::string typed = std::string(1, static_cast<char>('a' + at / 4000 % 26)) +
                                  "\xff\xfd" + static_cast<char>(40 + at / 4000 % 20);
        ASSERT_TRUE(WriteFd(pair.peer, typed));
        typedKeys += typed[0];
        ++asked;
        // He reads a little now and then.
        if (at / 4000 % 3 == 0) {
            char buffer[2048];
            const ssize_t n = recv(pair.peer, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                wire.append(buffer, static_cast<size_t>(n));
        }
        pollfd p = {pair.door, POLLIN, 0};
        poll(&p, 1, 20);
        uint8_t got[64];
        doorKeys.append(reinterpret_cast<char*>(got), link.Read(got, sizeof got));
        link.Send();
    }
    // Then he reads everything; the rest of his keys are read meanwhile.
    for (int i = 0; i < 100000 && link.Carrier(); ++i) {
        const std::string more = ReadAvailable(pair.peer);
        wire += more;
        uint8_t got[64];
        doorKeys.append(reinterpret_cast<char*>(got), link.Read(got, sizeof got));
        link.Send();
        if (more.empty() && link.Queued() == 0 && doorKeys.size() >= typedKeys.size())
            break;
        clock.Wait({pair.peer}, {link.OutputFd()}, 10, nullptr);
    }
    // Anything still on its way, until the line has been quiet a while.
    for (std::string more = ReadFd(pair.peer, 1, 500); !more.empty();
         more = ReadFd(pair.peer, 1, 500)) {
        wire += more + ReadAvailable(pair.peer);
    }
    const TelnetUnwrapped u = UnwrapTelnet(wire);
    EXPECT_EQ(u.data.size(), written.size());
    EXPECT_TRUE(u.data == written);
    EXPECT_EQ(u.wont, asked);  // one refusal for each request
    EXPECT_EQ(doorKeys, typedKeys);
    EXPECT_GT(mostQueued, size_t{256} << 10);  // the send did wait for him
    link.Close();
}

}  // namespace
