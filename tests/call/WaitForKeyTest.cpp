// The key wait: the 300-second limit on the fake clock, which side's key
// wins, the caller's NUL, MustLeave, carrier loss and hang-up signals; and,
// on the real clock, that the sleep ends when something happens.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "call/Call.h"
#include "call/Comm.h"
#include "call/KeyWait.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "os/Clock.h"
#include "os/ProcessClock.h"
#include "os/Signals.h"
#include "tests/call/OutputCaller.h"
#include "tests/support/InChild.h"
#include "tests/support/TestClock.h"

namespace {

// 10:57:30.55: the wait's limit runs out at the start of 11:02:31.
const LocalDateTime kStart{2026, 3, 14, 10, 57, 30, 55};

bool At(TestClock& clock, int hour, int minute, int second, int hundredths) {
    const LocalDateTime t = clock.Now();
    return t.hour == hour && t.minute == minute && t.second == second && t.hundredths == hundredths;
}

class WaitForKeyTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    Call call{clock};  // the call's state, fresh for each test
    void SetUp() override {
        caller_.Open();
        clock.Set(kStart);
        clock.SetSleepHook([this] {
            ++sleeps_;
            if (onSleep_) {
                onSleep_(sleeps_);
            }
        });
    }
    void TearDown() override {}

    CallerSocket caller_{call};
    int sleeps_ = 0;
    std::function<void(int)> onSleep_;  // called with the number of the sleep
};

TEST_F(WaitForKeyTest, GivesUpAtTheFirstPassMoreThan300SecondsAfterTheStart) {
    EXPECT_EQ(WaitForKey(call), 0);
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_TRUE(At(clock, 11, 2, 31, 0));
    // One sleep reaches to the moment the limit can run out.
    EXPECT_EQ(sleeps_, 1);
}

// The first sleep is cut short at 300.45 seconds (the hook moves the clock
// back to that moment): 300 whole seconds without a key do not end the wait.
TEST_F(WaitForKeyTest, AWaitThatFoundNothingFor300SecondsContinues) {
    onSleep_ = [this](int n) {
        if (n == 1) {
            clock.AdvanceMs(-500);
        }
    };
    EXPECT_EQ(WaitForKey(call), 0);
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_TRUE(At(clock, 11, 2, 31, 0));
    EXPECT_EQ(sleeps_, 2);
}

TEST_F(WaitForKeyTest, AKeyAfter300SecondsStillCounts) {
    onSleep_ = [this](int n) {
        if (n == 1) {
            clock.AdvanceMs(-500);
            call.console.PushKeys("k");
        }
    };
    EXPECT_EQ(WaitForKey(call), 'k');
    EXPECT_FALSE(call.term.MustLeave);
    EXPECT_TRUE(At(clock, 11, 2, 30, 50));
}

// The limit is looked at before input: a key that is there only when the
// limit has run out does not save the call.
TEST_F(WaitForKeyTest, TheLimitComesBeforeAKeyThatArrivesWithIt) {
    onSleep_ = [this](int) { call.console.PushKeys("k"); };
    EXPECT_EQ(WaitForKey(call), 0);
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_TRUE(call.console.KeyPressed());
}

TEST_F(WaitForKeyTest, KeysFromEitherSideEndTheWaitAtOnce) {
    caller_.Send("r");
    EXPECT_EQ(WaitForKey(call), 'r');
    call.console.PushKeys("L");
    EXPECT_EQ(WaitForKey(call), 'L');
    EXPECT_FALSE(call.term.MustLeave);
    EXPECT_EQ(sleeps_, 0);
}

TEST_F(WaitForKeyTest, ANulFromTheCallerIsSwallowed) {
    caller_.Send(std::string("\0A", 2));
    EXPECT_EQ(WaitForKey(call), 'A');
    EXPECT_FALSE(call.term.MustLeave);

    // A NUL alone is no key: the wait runs on to its limit.
    caller_.Send(std::string("\0", 1));
    EXPECT_EQ(WaitForKey(call), 0);
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_TRUE(At(clock, 11, 2, 31, 0));
}

TEST_F(WaitForKeyTest, ALocalKeyWinsAndTheRemoteByteIsLost) {
    caller_.Send("rs");
    call.console.PushKeys("L");
    EXPECT_EQ(WaitForKey(call), 'L');
    // "r" was taken in the same pass and dropped; "s" is still there.
    EXPECT_EQ(WaitForKey(call), 's');
    EXPECT_FALSE(CommDataReady(call.comm));
}

// An extended key arrives as 0, then its scan code, which the caller reads.
TEST_F(WaitForKeyTest, AnExtendedLocalKeyGivesItsZero) {
    call.console.PushKeys(std::string("\0\x3B", 2));
    EXPECT_EQ(WaitForKey(call), 0);
    EXPECT_FALSE(call.term.MustLeave);
    ASSERT_TRUE(call.console.KeyPressed());
    EXPECT_EQ(call.console.ReadKey(), 0x3B);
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
        call.console = Console{};
        call.term.MustLeave = true;
        if (!c.remote.empty()) {
            caller_.Send(c.remote);
        }
        call.console.PushKeys(c.local);
        EXPECT_EQ(WaitForKey(call), c.expected);
        EXPECT_TRUE(call.term.MustLeave);
        EXPECT_FALSE(call.console.KeyPressed());
        EXPECT_EQ(CommDataReady(call.comm), c.remoteLeft);
        EXPECT_EQ(sleeps_, 0);
        EXPECT_TRUE(At(clock, 10, 57, 30, 55));
    }
}

TEST_F(WaitForKeyTest, CarrierLossEndsTheWait) {
    caller_.HangUp();
    EXPECT_EQ(WaitForKey(call), 0);
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_EQ(sleeps_, 0);
}

TEST_F(WaitForKeyTest, CarrierLossIgnoredWhenTheCheckIsOff) {
    caller_.HangUp();
    call.term.CarrierCheckOff = true;
    call.term.RemoteOff = true;
    onSleep_ = [this](int n) {
        if (n == 1) {
            clock.AdvanceMs(-60000);
            call.console.PushKeys("k");
        }
    };
    EXPECT_EQ(WaitForKey(call), 'k');
    EXPECT_FALSE(call.term.MustLeave);
}

// With the remote side off its bytes are neither tested nor read, but the
// carrier is still watched.
TEST_F(WaitForKeyTest, RemoteOffLeavesTheCallersBytesAlone) {
    call.term.RemoteOff = true;
    caller_.Send("x");
    EXPECT_FALSE(InputPending(call));
    EXPECT_EQ(WaitForKey(call), 0);
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_TRUE(At(clock, 11, 2, 31, 0));
    ASSERT_TRUE(CommDataReady(call.comm));
    EXPECT_EQ(CommReadByte(call.comm), 'x');

    call.term.MustLeave = false;
    caller_.HangUp();
    EXPECT_EQ(WaitForKey(call), 0);
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_TRUE(At(clock, 11, 2, 31, 0));
}

TEST_F(WaitForKeyTest, InputPendingAsksBothSides) {
    EXPECT_FALSE(InputPending(call));
    call.console.PushKeys("k");
    EXPECT_TRUE(InputPending(call));
    call.console.ReadKey();
    caller_.Send("r");
    EXPECT_TRUE(InputPending(call));
    CommReadByte(call.comm);
    EXPECT_FALSE(InputPending(call));
}

// The BBS ending the node must end the call on the local console too, where
// the carrier is not watched.
TEST_F(WaitForKeyTest, AHangUpSignalEndsTheWaitOnTheLocalConsole) {
    RunInChild([&] {
        caller_.Close();
        call.term.CarrierCheckOff = true;
        call.term.RemoteOff = true;
        InstallSignalHandlers();
        raise(SIGTERM);
        EXPECT_EQ(WaitForKey(call), 0);
        EXPECT_TRUE(call.term.MustLeave);
        EXPECT_EQ(sleeps_, 0);
    });
}

TEST_F(WaitForKeyTest, TheSleepHandsTheOutputToTheOs) {
    DoorSendByte(call, 'a');
    DoorSendByte(call, 'b');
    SleepUntilInputOrTick(call, 1000);
    EXPECT_EQ(caller_.ReceivedSoFar(), "ab");
    EXPECT_EQ(sleeps_, 1);
    EXPECT_TRUE(At(clock, 10, 57, 31, 55));
}

// On the real clock: the wait sleeps in poll() and wakes for what happens.
class RealClockWaitTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    Call call{clock};  // the call's state, fresh for each test
    void SetUp() override { caller_.Open(); }
    void TearDown() override {
        done_ = true;
        if (other_.joinable()) {
            other_.join();
        }
    }
    CallerSocket caller_{call};
    std::thread other_;
    std::atomic<bool> done_{false};
};

TEST_F(RealClockWaitTest, AByteFromTheCallerWakesTheWait) {
    other_ = std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        caller_.Send("z");
    });
    EXPECT_EQ(WaitForKey(call), 'z');
    EXPECT_FALSE(call.term.MustLeave);
}

TEST_F(RealClockWaitTest, AHangUpWakesTheWait) {
    other_ = std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        caller_.HangUp();
    });
    EXPECT_EQ(WaitForKey(call), 0);
    EXPECT_TRUE(call.term.MustLeave);
}

TEST_F(RealClockWaitTest, ATerminateSignalWakesTheWaitOnTheLocalConsole) {
    RunInChild([&] {
        caller_.Close();
        call.term.CarrierCheckOff = true;
        call.term.RemoteOff = true;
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
        EXPECT_EQ(WaitForKey(call), 0);
        EXPECT_TRUE(call.term.MustLeave);
    });
}

}  // namespace
