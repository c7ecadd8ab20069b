// A send that cannot progress: the caller who stops reading is waited for,
// but five minutes without progress is loss of carrier. Timed with the fake
// clock, which moves only when the link sleeps.
#include <gtest/gtest.h>

#include "platform/CallLog.h"
#include "platform/Clock.h"
#include "platform/link/Link.h"
#include "tests/platform/LinkFixtures.h"

using namespace linktest;

namespace {

constexpr LocalDateTime kStart = {2026, 3, 14, 10, 57, 30, 0};

int64_t FakeSecondsSinceStart() {
    LocalDateTime t = ClockNow();
    int64_t days = t.day - kStart.day;  // within one month here
    return ((days * 24 + t.hour - kStart.hour) * 60 + t.minute - kStart.minute) * 60 + t.second -
           kStart.second;
}

class LinkSendLimitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(OpenSocketPair(&pair_));
        binding_ = std::make_unique<Binding>(1, FdBinding(pair_.door));
        ASSERT_TRUE(LinkOpen(1, 0));
        UseFakeClock(kStart);
        ResetCallLogForTests();
    }
    void TearDown() override {
        SetFakeClockSleepHook(nullptr);
        UseRealClock();
        LinkClose();
        ResetCallLogForTests();
    }
    SocketPair pair_;
    std::unique_ptr<Binding> binding_;
    // More than the socket buffers of both ends hold.
    std::string text_ = std::string(4 << 20, 'x');
};

TEST_F(LinkSendLimitTest, CallerWhoStopsReadingIsGoneAfterFiveMinutes) {
    EXPECT_FALSE(LinkWrite(reinterpret_cast<const uint8_t*>(text_.data()), text_.size()));
    EXPECT_FALSE(LinkCarrier());
    int64_t waited = FakeSecondsSinceStart();
    EXPECT_GE(waited, 300);
    EXPECT_LE(waited, 302);
    // The reason the call log's end line gives.
    EXPECT_EQ(CallLogEndReason(), "stuck send (the caller took no bytes for five minutes)");
}

TEST_F(LinkSendLimitTest, SlowReaderWithinTheLimitGetsEverything) {
    size_t received = 0;
    SetFakeClockSleepHook([&] {
        // The caller reads again after four minutes and keeps up from then.
        if (FakeSecondsSinceStart() >= 240) {
            received += ReadAvailable(pair_.peer).size();
        }
    });
    EXPECT_TRUE(LinkWrite(reinterpret_cast<const uint8_t*>(text_.data()), text_.size()));
    EXPECT_TRUE(LinkCarrier());
    SetFakeClockSleepHook(nullptr);
    received += ReadFd(pair_.peer, text_.size() - received).size();
    EXPECT_EQ(received, text_.size());
    EXPECT_EQ(CallLogEndReason(), "");
}

}  // namespace
