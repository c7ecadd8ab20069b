// A writer that would take the caller's queue past its bound waits for room
// in the one wait of the call: the queue never passes the bound, the sysop's
// status keys act meanwhile (the exit page drops this text and every later
// one at once), and the five-minute limit of a stuck send still holds. Timed
// with the fake clock, which moves only when the door sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "os/CallLog.h"
#include "os/Clock.h"
#include "console/Console.h"
#include "link/Link.h"
#include "call/CallWait.h"
#include "call/Comm.h"
#include "call/TermState.h"
#include "tests/support/LinkFixtures.h"

using namespace linktest;

namespace {

constexpr LocalDateTime kStart = {2026, 3, 14, 10, 57, 30, 0};

int64_t FakeSecondsSinceStart() {
    LocalDateTime t = ClockNow();
    return ((t.hour - kStart.hour) * 60 + t.minute - kStart.minute) * 60 + t.second - kStart.second;
}

int looks = 0;
std::string keysSeen;

// Stands in for the door's status keys: an F6 ends the call, as the exit page
// does; every other key stays for the key wait.
void StatusKeys() {
    ++looks;
    std::string later;
    while (ConsoleKeysQueued() > 0) {
        uint8_t key = ConsoleReadKey();
        keysSeen += static_cast<char>(key);
        if (key == 0 && ConsoleKeysQueued() > 0) {
            const uint8_t code = ConsoleReadKey();
            keysSeen += static_cast<char>(code);
            if (code == 0x40) {
                TermState.MustLeave = true;
                CommAbandonOutput();
                continue;
            }
            later += static_cast<char>(key);
            key = code;
        }
        later += static_cast<char>(key);
    }
    ConsolePushKeys(later);
}

class StalledSendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetCommForTests();
        ConsoleResetForTests();
        ResetTermState();
        ResetCallLogForTests();
        ASSERT_TRUE(OpenSocketPair(&pair_));
        binding_ = std::make_unique<Binding>(1, FdBinding(pair_.door));
        ASSERT_TRUE(CommOpen(38400, 1));
        TermState.RemoteOff = false;
        UseFakeClock(kStart);
        looks = 0;
        keysSeen.clear();
        SetRoomWaitStatusKeys(StatusKeys);
    }
    void TearDown() override {
        SetRoomWaitStatusKeys(nullptr);
        SetFakeClockSleepHook(nullptr);
        UseRealClock();
        ResetCommForTests();
        ConsoleResetForTests();
        ResetTermState();
        ResetCallLogForTests();
    }
    // Writes text as the output path does, a line of 255 bytes at a time, up
    // to `total` bytes or until the call has ended; the most the queue held.
    size_t Write(size_t total) {
        const std::string line(255, 'x');
        size_t most = 0;
        for (size_t sent = 0; sent < total && CommCarrier() && !TermState.MustLeave;
             sent += line.size()) {
            CommSend(reinterpret_cast<const uint8_t*>(line.data()), line.size());
            most = std::max(most, LinkQueued());
        }
        return most;
    }
    SocketPair pair_;
    std::unique_ptr<Binding> binding_;
};

TEST_F(StalledSendTest, ACallerGoneForFiveMinutesEndsTheWaitWithTheQueueAtItsBound) {
    const size_t most = Write(64u << 20);
    EXPECT_FALSE(CommCarrier());
    const int64_t waited = FakeSecondsSinceStart();
    EXPECT_GE(waited, 300);
    EXPECT_LE(waited, 302);
    EXPECT_LE(most, kLinkQueueBound);
    EXPECT_GE(most, kLinkQueueBound - 255);
    EXPECT_EQ(CallLogEndReason(), "stuck send (the caller took no bytes for five minutes)");
    EXPECT_EQ(LinkQueued(), 0u);  // nobody to send to: nothing is kept
}

TEST_F(StalledSendTest, TheSysopEndingTheCallDropsThisTextAndEveryLaterOne) {
    ConsolePushKeys(std::string("a\0\x40", 3));  // a key for later, then F6
    Write(64u << 20);
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(keysSeen, std::string("a\0\x40", 3));
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_TRUE(CommCarrier());  // the caller is not gone: the call ends normally
    EXPECT_LE(FakeSecondsSinceStart(), 1);
    EXPECT_EQ(LinkQueued(), 0u);
    // Later text is dropped at once, and the end waits for nobody.
    const uint8_t more[] = {'y', 'z'};
    CommSend(more, sizeof more);
    EXPECT_EQ(LinkQueued(), 0u);
    CommFlush();
    EXPECT_LE(FakeSecondsSinceStart(), 1);
    // The other key waits for the key wait.
    ASSERT_TRUE(ConsoleKeyPressed());
    EXPECT_EQ(ConsoleReadKey(), 'a');
}

TEST_F(StalledSendTest, ACallerWhoReadsAgainWithinTheLimitGetsEveryByteOnce) {
    std::string received;
    SetFakeClockSleepHook([&] {
        // The caller reads again after four minutes and keeps up from then.
        if (FakeSecondsSinceStart() >= 240)
            received += ReadAvailable(pair_.peer);
    });
    std::string sent;
    for (int i = 0; i < 20000; ++i) {
        std::string line =
            std::to_string(i) + ":" + std::string(200, static_cast<char>('a' + i % 26));
        CommSend(reinterpret_cast<const uint8_t*>(line.data()), line.size());
        sent += line;
    }
    ASSERT_TRUE(CommCarrier());
    CommFlush();
    SetFakeClockSleepHook(nullptr);
    received += ReadFd(pair_.peer, sent.size() - received.size());
    EXPECT_GE(FakeSecondsSinceStart(), 240);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(CallLogEndReason(), "");
}

}  // namespace
