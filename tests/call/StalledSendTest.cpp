// A writer that would take the caller's queue past its bound waits for room
// in the one wait of the call: the queue never passes the bound, the sysop's
// status keys act meanwhile (after the exit page, a caller who takes nothing
// for two seconds lets the writer go, and this text and every later one are
// dropped), and the five-minute limit of a stuck send still holds. The end's
// flush after the sysop ended the call: what the caller takes reaches him,
// the rest is dropped two seconds after his last byte or ten after the end
// began; other ends wait for him as before. Timed with the fake clock, which
// moves only when the door sleeps (a caller in these tests reads when it
// wakes).
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "call/Call.h"
#include "call/CallWait.h"
#include "call/Comm.h"
#include "call/CommSend.h"
#include "call/DoorState.h"
#include "call/TermState.h"
#include "console/Console.h"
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
    return ((t.hour - kStart.hour) * 60 + t.minute - kStart.minute) * 60 + t.second - kStart.second;
}

class StalledSendTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    Call call{clock};  // the call's state, fresh for each test
    void SetUp() override {
        CallLogInit("none");
        ASSERT_TRUE(OpenSocketPair(&pair_));
        ASSERT_TRUE(CommOpen(call.comm, 38400, BindPort(1, FdBinding(pair_.door))));
        call.term.RemoteOff = false;
        clock.Set(kStart);
        // The module's pages: F6 selects the exit page, which ends the call.
        call.door.StatusPages[1] = "page one";
        call.door.StatusPages[6] = "exit";
    }
    void TearDown() override {
        clock.SetSleepHook(nullptr);
        CallLogInit("none");
    }
    // Writes text as the output path does, a line of 255 bytes at a time, up
    // to `total` bytes or until the call has ended; the most the queue held.
    size_t Write(size_t total) {
        const std::string line(255, 'x');
        size_t most = 0;
        for (size_t sent = 0; sent < total && CommCarrier(call.comm) && !call.term.MustLeave;
             sent += line.size()) {
            CommSend(call, reinterpret_cast<const uint8_t*>(line.data()), line.size());
            most = std::max(most, call.comm.link.Queued());
        }
        return most;
    }
    SocketPair pair_;
};

TEST_F(StalledSendTest, ACallerGoneForFiveMinutesEndsTheWaitWithTheQueueAtItsBound) {
    const size_t most = Write(64u << 20);
    EXPECT_FALSE(CommCarrier(call.comm));
    const int64_t waited = FakeSecondsSinceStart(clock);
    EXPECT_GE(waited, 300);
    EXPECT_LE(waited, 302);
    EXPECT_LE(most, kLinkQueueBound);
    EXPECT_GE(most, kLinkQueueBound - 255);
    EXPECT_EQ(CallLogEndReason(), "stuck send (the caller took no bytes for five minutes)");
    EXPECT_EQ(call.comm.link.Queued(), 0u);  // nobody to send to: nothing is kept
}

TEST_F(StalledSendTest,
       TheSysopEndingTheCallLetsTheWriterGoWhenTheCallerTakesNothingForTwoSeconds) {
    call.console.PushKeys(std::string("a\0\x40", 3));  // a key for later, then F6
    // The status keys act at the writer's first wait for room, before any
    // fake time passes.
    const int64_t f6At = clock.MonotonicMs();
    Write(64u << 20);
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_EQ(CallLogEndReason(), "sysop (F6)");
    EXPECT_EQ(call.door.StatusPage, 6);
    EXPECT_TRUE(CommCarrier(call.comm));  // the caller is not gone: the call ends normally
    // He took nothing after the F6: two seconds later the writer is let go
    // and what he had not taken is dropped.
    EXPECT_EQ(clock.MonotonicMs() - f6At, kLinkEndIdleMs);
    EXPECT_EQ(call.comm.link.Queued(), 0u);
    // Later text is dropped at once, and the end waits for him no more.
    const uint8_t more[] = {'y', 'z'};
    CommSend(call, more, sizeof more);
    EXPECT_EQ(call.comm.link.Queued(), 0u);
    CommFlush(call);
    EXPECT_EQ(clock.MonotonicMs() - f6At, kLinkEndIdleMs);
    EXPECT_TRUE(CommCarrier(call.comm));
    // The other key waits for the key wait.
    ASSERT_TRUE(call.console.KeyPressed());
    EXPECT_EQ(call.console.ReadKey(), 'a');
}

TEST_F(StalledSendTest, ACallerWhoReadsAgainWithinTheLimitGetsEveryByteOnce) {
    std::string received;
    clock.SetSleepHook([&] {
        // The caller reads again after four minutes and keeps up from then.
        if (FakeSecondsSinceStart(clock) >= 240)
            received += ReadAvailable(pair_.peer);
    });
    std::string sent;
    for (int i = 0; i < 20000; ++i) {
        std::string line =
            std::to_string(i) + ":" + std::string(200, static_cast<char>('a' + i % 26));
        CommSend(call, reinterpret_cast<const uint8_t*>(line.data()), line.size());
        sent += line;
    }
    ASSERT_TRUE(CommCarrier(call.comm));
    CommFlush(call);
    clock.SetSleepHook(nullptr);
    received += ReadFd(pair_.peer, sent.size() - received.size());
    EXPECT_GE(FakeSecondsSinceStart(clock), 240);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(CallLogEndReason(), "");
}

// At most `most` of the bytes `fd` holds right now.
std::string ReadAtMost(int fd, size_t most) {
    std::string got;
    while (got.size() < most) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0)
            break;
        char buffer[4096];
        const size_t want = std::min(most - got.size(), sizeof buffer);
        const ssize_t r = read(fd, buffer, want);
        if (r <= 0)
            break;
        got.append(buffer, static_cast<size_t>(r));
    }
    return got;
}

// The end's flush with 600 KiB the caller has not taken yet (the socket's
// buffers full, the rest in the queue) and a last line written after the
// call began to end.
struct EndCase {
    const char* name;
    bool sysopEnds;  // the exit page (F6) ended the call, or any other end
    // What the caller reads each time the door wakes: -1 nothing, 0 all it
    // holds, else so many bytes (the OS takes more from the door only once
    // he has read a whole buffer of its own; a byte here and there is not
    // taking, as the door sees it).
    int takesPerLook;
    int64_t endsAtMs;  // when the flush returns after the end began; -1: once all is sent
    bool getsAll;      // every byte reaches him, the last line included
    const char* reason;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndsFlush : public StalledSendTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndsFlush, TheCallerGetsWhatHeTakesInOrderAndTheRestIsDroppedByItsRule) {
    const EndCase& c = GetParam();
    std::string sent;
    for (int i = 0; sent.size() < 600u * 1024; ++i) {
        std::string line =
            std::to_string(i) + ":" + std::string(250, static_cast<char>('a' + i % 26));
        CommSend(call, reinterpret_cast<const uint8_t*>(line.data()), line.size());
        sent += line;
    }
    ASSERT_GT(call.comm.link.Queued(), 0u);  // more than the OS takes without a reader
    const int64_t endBegan = clock.MonotonicMs();
    if (c.sysopEnds)
        CommEndSoon(call.comm);
    const std::string last = "the parting line\r\n";
    CommSend(call, reinterpret_cast<const uint8_t*>(last.data()), last.size());
    sent += last;

    std::string received;
    clock.SetSleepHook([&] {
        if (c.takesPerLook == 0)
            received += ReadAvailable(pair_.peer);
        else if (c.takesPerLook > 0)
            received += ReadAtMost(pair_.peer, static_cast<size_t>(c.takesPerLook));
    });
    CommFlush(call);
    clock.SetSleepHook(nullptr);
    const int64_t took = clock.MonotonicMs() - endBegan;
    received += ReadAvailable(pair_.peer);  // what the OS took before the end

    if (c.endsAtMs >= 0) {
        EXPECT_EQ(took, c.endsAtMs);
    } else if (c.sysopEnds) {
        EXPECT_LT(took, kLinkEndAllMs);
    }
    EXPECT_EQ(call.comm.link.Queued(), 0u);
    // Every byte he got came once, in order.
    ASSERT_LE(received.size(), sent.size());
    EXPECT_TRUE(sent.compare(0, received.size(), received) == 0);
    if (c.getsAll)
        EXPECT_EQ(received.size(), sent.size());
    else
        EXPECT_LT(received.size(), sent.size() - last.size());
    EXPECT_EQ(CallLogEndReason(), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndsFlush,
    ::testing::Values(EndCase{"SysopEndsAndHeReadsNothing", true, -1, kLinkEndIdleMs, false, ""},
                      EndCase{"SysopEndsAndHeReadsSlowly", true, 64 * 1024, kLinkEndAllMs, false,
                              ""},
                      EndCase{"SysopEndsAndHeReadsEverything", true, 0, -1, true, ""},
                      EndCase{"OtherEndAndHeReadsNothing", false, -1, 300000, false,
                              "stuck send (the caller took no bytes for five minutes)"},
                      EndCase{"OtherEndAndHeReadsEverything", false, 0, -1, true, ""}),
    [](const ::testing::TestParamInfo<EndCase>& row) { return std::string(row.param.name); });

}  // namespace
