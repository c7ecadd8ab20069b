// The key wait: the 300-second limit on the fake clock, which side's key
// wins, the caller's NUL, MustLeave, carrier loss and hang-up signals; and,
// on the real clock, that the sleep ends when something happens.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "call/Comm.h"
#include "call/KeyWait.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "os/Clock.h"
#include "os/Signals.h"
#include "tests/call/OutputCaller.h"

namespace {

// 10:57:30.55: the wait's limit runs out at the start of 11:02:31.
const LocalDateTime kStart{2026, 3, 14, 10, 57, 30, 55};

bool At(int hour, int minute, int second, int hundredths) {
    const LocalDateTime t = ClockNow();
    return t.hour == hour && t.minute == minute && t.second == second && t.hundredths == hundredths;
}

class WaitForKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTermStateForTests();
        caller_.Open();
        UseFakeClock(kStart);
        SetFakeClockSleepHook([this] {
            ++sleeps_;
            if (onSleep_) {
                onSleep_(sleeps_);
            }
        });
    }
    void TearDown() override { ResetTermStateForTests(); }

    SocketCaller caller_;
    int sleeps_ = 0;
    std::function<void(int)> onSleep_;  // called with the number of the sleep
};

TEST_F(WaitForKeyTest, GivesUpAtTheFirstPassMoreThan300SecondsAfterTheStart) {
    EXPECT_EQ(WaitForKey(), 0);
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_TRUE(At(11, 2, 31, 0));
    // One sleep reaches to the moment the limit can run out.
    EXPECT_EQ(sleeps_, 1);
}

// The first sleep is cut short at 300.45 seconds (the hook moves the clock
// back to that moment): 300 whole seconds without a key do not end the wait.
TEST_F(WaitForKeyTest, AWaitThatFoundNothingFor300SecondsContinues) {
    onSleep_ = [](int n) {
        if (n == 1) {
            FakeClockAdvanceMs(-500);
        }
    };
    EXPECT_EQ(WaitForKey(), 0);
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_TRUE(At(11, 2, 31, 0));
    EXPECT_EQ(sleeps_, 2);
}

TEST_F(WaitForKeyTest, AKeyAfter300SecondsStillCounts) {
    onSleep_ = [](int n) {
        if (n == 1) {
            FakeClockAdvanceMs(-500);
            ConsolePushKeys("k");
        }
    };
    EXPECT_EQ(WaitForKey(), 'k');
    EXPECT_FALSE(TermState.MustLeave);
    EXPECT_TRUE(At(11, 2, 30, 50));
}

// The limit is looked at before input: a key that is there only when the
// limit has run out does not save the call.
TEST_F(WaitForKeyTest, TheLimitComesBeforeAKeyThatArrivesWithIt) {
    onSleep_ = [](int) { ConsolePushKeys("k"); };
    EXPECT_EQ(WaitForKey(), 0);
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_TRUE(ConsoleKeyPressed());
}

TEST_F(WaitForKeyTest, KeysFromEitherSideEndTheWaitAtOnce) {
    caller_.Send("r");
    EXPECT_EQ(WaitForKey(), 'r');
    ConsolePushKeys("L");
    EXPECT_EQ(WaitForKey(), 'L');
    EXPECT_FALSE(TermState.MustLeave);
    EXPECT_EQ(sleeps_, 0);
}

TEST_F(WaitForKeyTest, ANulFromTheCallerIsSwallowed) {
    caller_.Send(std::string("\0A", 2));
    EXPECT_EQ(WaitForKey(), 'A');
    EXPECT_FALSE(TermState.MustLeave);

    // A NUL alone is no key: the wait runs on to its limit.
    caller_.Send(std::string("\0", 1));
    EXPECT_EQ(WaitForKey(), 0);
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_TRUE(At(11, 2, 31, 0));
}

TEST_F(WaitForKeyTest, ALocalKeyWinsAndTheRemoteByteIsLost) {
    caller_.Send("rs");
    ConsolePushKeys("L");
    EXPECT_EQ(WaitForKey(), 'L');
    // "r" was taken in the same pass and dropped; "s" is still there.
    EXPECT_EQ(WaitForKey(), 's');
    EXPECT_FALSE(CommDataReady());
}

// An extended key arrives as 0, then its scan code, which the caller reads.
TEST_F(WaitForKeyTest, AnExtendedLocalKeyGivesItsZero) {
    ConsolePushKeys(std::string("\0\x3B", 2));
    EXPECT_EQ(WaitForKey(), 0);
    EXPECT_FALSE(TermState.MustLeave);
    ASSERT_TRUE(ConsoleKeyPressed());
    EXPECT_EQ(ConsoleReadKey(), 0x3B);
}

TEST_F(WaitForKeyTest, MustLeaveAlreadySetMakesOnePass) {
    struct Case {
        const char* what;
        std::string remote;
        std::string local;
        uint8_t expected;
        bool remoteLeft;  // a remote byte still waiting afterwards
    };
    const Case cases[] = {
        {"nothing waiting", "", "", 0, false},
        {"a remote byte", "r", "", 'r', false},
        {"a local key", "", "L", 0, false},
        {"both", "r", "L", 0, false},
        {"a remote NUL", std::string("\0x", 2), "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        caller_.Reopen();
        ConsoleResetForTests();
        TermState.MustLeave = true;
        if (!c.remote.empty()) {
            caller_.Send(c.remote);
        }
        ConsolePushKeys(c.local);
        EXPECT_EQ(WaitForKey(), c.expected);
        EXPECT_TRUE(TermState.MustLeave);
        EXPECT_FALSE(ConsoleKeyPressed());
        EXPECT_EQ(CommDataReady(), c.remoteLeft);
        EXPECT_EQ(sleeps_, 0);
        EXPECT_TRUE(At(10, 57, 30, 55));
    }
}

TEST_F(WaitForKeyTest, CarrierLossEndsTheWait) {
    caller_.HangUp();
    EXPECT_EQ(WaitForKey(), 0);
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_EQ(sleeps_, 0);
}

TEST_F(WaitForKeyTest, CarrierLossIgnoredWhenTheCheckIsOff) {
    caller_.HangUp();
    TermState.CarrierCheckOff = true;
    TermState.RemoteOff = true;
    onSleep_ = [](int n) {
        if (n == 1) {
            FakeClockAdvanceMs(-60000);
            ConsolePushKeys("k");
        }
    };
    EXPECT_EQ(WaitForKey(), 'k');
    EXPECT_FALSE(TermState.MustLeave);
}

// With the remote side off its bytes are neither tested nor read, but the
// carrier is still watched.
TEST_F(WaitForKeyTest, RemoteOffLeavesTheCallersBytesAlone) {
    TermState.RemoteOff = true;
    caller_.Send("x");
    EXPECT_FALSE(InputPending());
    EXPECT_EQ(WaitForKey(), 0);
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_TRUE(At(11, 2, 31, 0));
    ASSERT_TRUE(CommDataReady());
    EXPECT_EQ(CommReadByte(), 'x');

    TermState.MustLeave = false;
    caller_.HangUp();
    EXPECT_EQ(WaitForKey(), 0);
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_TRUE(At(11, 2, 31, 0));
}

TEST_F(WaitForKeyTest, InputPendingAsksBothSides) {
    EXPECT_FALSE(InputPending());
    ConsolePushKeys("k");
    EXPECT_TRUE(InputPending());
    ConsoleReadKey();
    caller_.Send("r");
    EXPECT_TRUE(InputPending());
    CommReadByte();
    EXPECT_FALSE(InputPending());
}

// The BBS ending the node must end the call on the local console too, where
// the carrier is not watched.
TEST_F(WaitForKeyTest, AHangUpSignalEndsTheWaitOnTheLocalConsole) {
    caller_.Close();
    TermState.CarrierCheckOff = true;
    TermState.RemoteOff = true;
    InstallSignalHandlers();
    raise(SIGTERM);
    EXPECT_EQ(WaitForKey(), 0);
    EXPECT_TRUE(TermState.MustLeave);
    EXPECT_EQ(sleeps_, 0);
}

TEST_F(WaitForKeyTest, TheSleepHandsTheOutputToTheOs) {
    DoorSendByte('a');
    DoorSendByte('b');
    SleepUntilInputOrTick(1000);
    EXPECT_EQ(caller_.ReceivedSoFar(), "ab");
    EXPECT_EQ(sleeps_, 1);
    EXPECT_TRUE(At(10, 57, 31, 55));
}

// On the real clock: the wait sleeps in poll() and wakes for what happens.
class RealClockWaitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTermStateForTests();
        caller_.Open();
    }
    void TearDown() override {
        done_ = true;
        if (other_.joinable()) {
            other_.join();
        }
        ResetTermStateForTests();
    }
    SocketCaller caller_;
    std::thread other_;
    std::atomic<bool> done_{false};
};

TEST_F(RealClockWaitTest, AByteFromTheCallerWakesTheWait) {
    other_ = std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        caller_.Send("z");
    });
    EXPECT_EQ(WaitForKey(), 'z');
    EXPECT_FALSE(TermState.MustLeave);
}

TEST_F(RealClockWaitTest, AHangUpWakesTheWait) {
    other_ = std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        caller_.HangUp();
    });
    EXPECT_EQ(WaitForKey(), 0);
    EXPECT_TRUE(TermState.MustLeave);
}

TEST_F(RealClockWaitTest, ATerminateSignalWakesTheWaitOnTheLocalConsole) {
    caller_.Close();
    TermState.CarrierCheckOff = true;
    TermState.RemoteOff = true;
    InstallSignalHandlers();
    const pthread_t waiter = pthread_self();
    // Signals until the wait has ended, so one landing just before poll()
    // starts cannot leave the test waiting out the limit.
    other_ = std::thread([this, waiter] {
        while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pthread_kill(waiter, SIGTERM);
        }
    });
    EXPECT_EQ(WaitForKey(), 0);
    EXPECT_TRUE(TermState.MustLeave);
}

}  // namespace
