// The door's wait for room to send to a caller who reads nothing: the
// sysop's keys are looked at throughout, they can end the send (and every
// later one) at once, and the five-minute limit of a stuck send still holds.
// Timed with the fake clock, which moves only when the door sleeps.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/link/Link.h"
#include "term/KeyWait.h"
#include "tests/platform/LinkFixtures.h"

using namespace linktest;

namespace {

constexpr LocalDateTime kStart = {2026, 3, 14, 10, 57, 30, 0};

int64_t FakeSecondsSinceStart() {
    LocalDateTime t = ClockNow();
    return ((t.hour - kStart.hour) * 60 + t.minute - kStart.minute) * 60 + t.second - kStart.second;
}

int looks = 0;
int64_t endAfterSeconds = -1;  // the sysop ends the call then; -1: never

bool SysopKeys() {
    ++looks;
    return endAfterSeconds >= 0 && FakeSecondsSinceStart() >= endAfterSeconds;
}

class StalledSendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(OpenSocketPair(&pair_));
        binding_ = std::make_unique<Binding>(1, FdBinding(pair_.door));
        ASSERT_TRUE(LinkOpen(1, 0));
        UseFakeClock(kStart);
        looks = 0;
        endAfterSeconds = -1;
        LinkSetStalledWait(WaitForRoomToSend);
        SetStalledSendKeys(SysopKeys);
    }
    void TearDown() override {
        LinkSetStalledWait(nullptr);
        SetStalledSendKeys(nullptr);
        UseRealClock();
        LinkClose();
    }
    bool Send() { return LinkWrite(reinterpret_cast<const uint8_t*>(text_.data()), text_.size()); }
    SocketPair pair_;
    std::unique_ptr<Binding> binding_;
    // More than the socket buffers of both ends hold.
    std::string text_ = std::string(4 << 20, 'x');
};

TEST_F(StalledSendTest, TheSysopsKeysAreReadWhileTheCallerIsGoneForFiveMinutes) {
    EXPECT_FALSE(Send());
    EXPECT_FALSE(LinkCarrier());
    const int64_t waited = FakeSecondsSinceStart();
    EXPECT_GE(waited, 300);
    EXPECT_LE(waited, 302);
    // At least once a second of the wait.
    EXPECT_GE(looks, 300);
}

TEST_F(StalledSendTest, TheSysopEndingTheCallDropsThisSendAndEveryLaterOne) {
    endAfterSeconds = 20;
    EXPECT_FALSE(Send());
    EXPECT_LE(FakeSecondsSinceStart(), 21);
    EXPECT_TRUE(LinkCarrier());  // the caller is not gone: the call ends normally
    const int before = looks;
    EXPECT_FALSE(Send());
    EXPECT_EQ(looks, before);  // not waited for again
    EXPECT_LE(FakeSecondsSinceStart(), 21);
}

}  // namespace
