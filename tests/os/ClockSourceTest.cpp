// The clock source: the fake clock's calendar and its sleeps, and the real
// clock's waits on descriptors.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "os/Clock.h"
#include "os/ProcessClock.h"
#include "os/Signals.h"
#include "tests/support/InChild.h"
#include "tests/support/TestClock.h"

namespace {

// Exercises one clock class in both of its modes. Until Set is called it follows the real time and
// really waits on descriptors; after Set it is a fake whose time moves only by AdvanceMs, sleeps
// and waits that find nothing ready. The fake tests therefore begin with Set and compare exact
// times, while the real ones leave it out and check ranges or outcomes. Pipes made by the fixture
// serve as the descriptors waited on: a test makes input ready by writing to, or closing, the
// write end.
class ClockSourceTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void TearDown() override {
        for (int fd : fds_) {
            close(fd);
        }
    }
    // A pipe whose read end is returned; the write end is in writeEnd_.
    int MakePipe() {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        fds_.push_back(p[0]);
        fds_.push_back(p[1]);
        writeEnd_ = p[1];
        return p[0];
    }
    void CloseWriteEnd() {
        close(writeEnd_);
        // Taken off the list so that TearDown does not close the number again, when it might
        // already belong to another descriptor.
        std::erase(fds_, writeEnd_);
    }
    std::vector<int> fds_;
    int writeEnd_ = -1;
};

bool SameTime(const LocalDateTime& a, const LocalDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.hundredths == b.hundredths;
}

std::string Show(const LocalDateTime& t) {
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%02d", t.year, t.month, t.day, t.hour,
             t.minute, t.second, t.hundredths);
    return buf;
}

TEST_F(ClockSourceTest, FakeClockKeepsItsCalendarAcrossDayMonthAndYearEnds) {
    struct Case {
        LocalDateTime start;
        int64_t advanceMs;
        LocalDateTime expected;
    };
    // Hundredths are cut, not rounded: 55 hundredths plus 449 ms is 999 ms, shown as 99, and one
    // more millisecond starts the next second. 2000 is a leap year and 2100 is not. In the last
    // row 365 of the 400 days reach 1 January 2027 and the other 35 reach 5 February; the LL is
    // needed because that many milliseconds do not fit in 32 bits.
    const Case cases[] = {
        {{2026, 3, 14, 10, 57, 30, 0}, 0, {2026, 3, 14, 10, 57, 30, 0}},
        {{2026, 3, 14, 10, 57, 30, 55}, 449, {2026, 3, 14, 10, 57, 30, 99}},
        {{2026, 3, 14, 10, 57, 30, 55}, 450, {2026, 3, 14, 10, 57, 31, 0}},
        {{2026, 3, 14, 23, 59, 59, 99}, 10, {2026, 3, 15, 0, 0, 0, 0}},
        {{2025, 12, 31, 23, 59, 59, 0}, 1000, {2026, 1, 1, 0, 0, 0, 0}},
        {{2024, 2, 28, 23, 0, 0, 0}, 3600000, {2024, 2, 29, 0, 0, 0, 0}},
        {{2023, 2, 28, 23, 0, 0, 0}, 3600000, {2023, 3, 1, 0, 0, 0, 0}},
        {{2100, 2, 28, 12, 0, 0, 0}, 86400000, {2100, 3, 1, 12, 0, 0, 0}},
        {{2000, 2, 28, 12, 0, 0, 0}, 86400000, {2000, 2, 29, 12, 0, 0, 0}},
        {{1970, 1, 1, 0, 0, 0, 0}, 0, {1970, 1, 1, 0, 0, 0, 0}},
        {{1970, 1, 1, 0, 0, 0, 0}, -1000, {1969, 12, 31, 23, 59, 59, 0}},
        {{2026, 1, 1, 0, 0, 0, 0}, 400LL * 86400000, {2027, 2, 5, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        clock.Set(c.start);
        clock.AdvanceMs(c.advanceMs);
        const LocalDateTime now = clock.Now();
        EXPECT_TRUE(SameTime(now, c.expected))
            << Show(c.start) << " + " << c.advanceMs << " ms gave " << Show(now);
    }
}

// Seconds since 1970 of dates whose counts are known, across a leap day and
// before 1970.
TEST(SecondsSince1970, CountsTheLocalCalendarsSeconds) {
    struct Case {
        LocalDateTime t;
        int64_t seconds;
    };
    // The fields are counted as they stand, with no time zone applied. Hundredths are dropped, so
    // 99 of them after midnight still give 0, and the second before 1970 gives -1.
    const Case cases[] = {
        {{1970, 1, 1, 0, 0, 0, 0}, 0},         {{1970, 1, 1, 0, 0, 0, 99}, 0},
        {{1969, 12, 31, 23, 59, 59, 0}, -1},   {{2000, 2, 29, 23, 59, 59, 0}, 951868799},
        {{2000, 3, 1, 0, 0, 0, 0}, 951868800}, {{2026, 12, 22, 10, 15, 30, 0}, 1797934530},
    };
    for (const Case& c : cases) EXPECT_EQ(SecondsSince1970(c.t), c.seconds) << Show(c.t);
}

TEST_F(ClockSourceTest, FakeWaitWithNothingReadyMovesTimeOnAndRunsTheHook) {
    const int rd = MakePipe();
    clock.Set({2026, 3, 14, 10, 57, 30, 0});
    int hookCalls = 0;
    LocalDateTime seenInHook{};
    clock.SetSleepHook([&] {
        ++hookCalls;
        seenInHook = clock.Now();
    });

    // Time moves by the whole timeout before the hook runs, so the hook already sees 32.50 rather
    // than 30.00.
    EXPECT_FALSE(clock.WaitReadable({rd}, 2500));
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(SameTime(seenInHook, {2026, 3, 14, 10, 57, 32, 50}));

    // No limit: a bounded step, so that a test never hangs.
    EXPECT_FALSE(clock.WaitReadable({rd}, -1));
    // The step taken for a wait without limit is one second: 32.50 becomes 33.50.
    EXPECT_EQ(hookCalls, 2);
    EXPECT_TRUE(SameTime(clock.Now(), {2026, 3, 14, 10, 57, 33, 50}));

    // A plain sleep goes the same way as a wait: one jump of the full length and one run of the
    // hook, however long it is.
    clock.SleepMs(60000);
    EXPECT_EQ(hookCalls, 3);
    EXPECT_TRUE(SameTime(clock.Now(), {2026, 3, 14, 10, 58, 33, 50}));
}

TEST_F(ClockSourceTest, FakeWaitReturnsAtOnceWhenADescriptorIsReady) {
    const int rd = MakePipe();
    clock.Set({2026, 3, 14, 10, 57, 30, 0});
    int hookCalls = 0;
    clock.SetSleepHook([&] { ++hookCalls; });

    ASSERT_EQ(write(writeEnd_, "x", 1), 1);
    // The -1 stands for a descriptor that is not there and must be passed over without hiding the
    // ready one after it. None of the 300000 ms is used up.
    EXPECT_TRUE(clock.WaitReadable({-1, rd}, 300000));
    EXPECT_EQ(hookCalls, 0);
    EXPECT_TRUE(SameTime(clock.Now(), {2026, 3, 14, 10, 57, 30, 0}));
}

TEST_F(ClockSourceTest, FakeWaitSeesInputTheHookDelivers) {
    const int rd = MakePipe();
    clock.Set({2026, 3, 14, 10, 57, 30, 0});
    clock.SetSleepHook([&] { ASSERT_EQ(write(writeEnd_, "x", 1), 1); });
    // True is only possible if the fake looks at the descriptors again after the hook, since the
    // pipe was empty when the wait began.
    EXPECT_TRUE(clock.WaitReadable({rd}, 1000));
}

// The result runs from 1 to 1000 and is never 0: exactly on a second, the next one is a full 1000
// ms away. The steps of 449 and 1 ms also show that the fake keeps milliseconds, finer than the
// hundredths it reports.
TEST_F(ClockSourceTest, MsToNextSecondOfTheFakeClock) {
    clock.Set({2026, 3, 14, 10, 57, 30, 55});
    EXPECT_EQ(clock.MsToNextSecond(), 450);
    clock.AdvanceMs(449);
    EXPECT_EQ(clock.MsToNextSecond(), 1);
    clock.AdvanceMs(1);
    EXPECT_EQ(clock.MsToNextSecond(), 1000);
}

TEST_F(ClockSourceTest, RealWaitSeesDataAndHangUp) {
    const int rd = MakePipe();
    EXPECT_FALSE(clock.WaitReadable({rd}, 0));
    ASSERT_EQ(write(writeEnd_, "x", 1), 1);
    // The 10000 ms are only an upper limit; the wait ends as soon as the byte is seen.
    EXPECT_TRUE(clock.WaitReadable({rd}, 10000));
    char c;
    // Draining the byte matters: left in the pipe, it would make the waits below succeed without
    // any hang-up.
    ASSERT_EQ(read(rd, &c, 1), 1);
    EXPECT_FALSE(clock.WaitReadable({rd}, 0));
    CloseWriteEnd();
    // A closed write end counts as readable although no data is there, which lets a caller find
    // the end of input by reading.
    EXPECT_TRUE(clock.WaitReadable({rd}, 10000));
}

void IgnoreSignal(int) {}

TEST_F(ClockSourceTest, RealWaitEndsOnASignal) {
    const int rd = MakePipe();
    struct sigaction sa {};
    // The handler does nothing but has to exist: an ignored signal would not interrupt poll(), and
    // the default action of SIGUSR1 would end the process.
    sa.sa_handler = IgnoreSignal;
    sigemptyset(&sa.sa_mask);
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    std::atomic<bool> done{false};
    const pthread_t waiter = pthread_self();
    // Signals until the wait has ended, so one landing just before poll()
    // starts cannot leave the test waiting.
    std::thread signaller([&] {
        while (!done) {
            pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // A signal ends the wait with true although the pipe is empty, so true does not promise that
    // there is data to read.
    EXPECT_TRUE(clock.WaitReadable({rd}, -1));
    // The order counts: without the flag the join would never return, and the old action may come
    // back only once no more signals are being sent.
    done = true;
    signaller.join();
    sigaction(SIGUSR1, &old, nullptr);
}

// A SIGTERM that came before the wait began (between the caller's last look
// at the carrier and the sleep) ends the wait at once instead of leaving the
// node asleep until its timeout.
TEST_F(ClockSourceTest, RealWaitAfterAHangUpSignalReturnsAtOnce) {
    const int rd = MakePipe();
    // Run in a child so that the handlers and the noted hang-up do not stay behind in the test
    // process. raise() returns only after the handler has run, so no signal is left to interrupt
    // the wait; it has to go by the hang-up already noted.
    RunInChild([this, rd] {
        InstallSignalHandlers();
        ASSERT_EQ(raise(SIGTERM), 0);
        ASSERT_TRUE(HangupSignalled());
        EXPECT_TRUE(clock.WaitReadable({rd}, -1));
    });
}

TEST_F(ClockSourceTest, RealClockIsTheLocalTimeOfOneInstant) {
    // With the zone set to UTC, local time equals what gmtime_r gives, so the two can be compared
    // field by field.
    setenv("TZ", "UTC0", 1);
    tzset();
    // time() may read a coarser clock that lags a tick behind.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t before = ts.tv_sec;
    const LocalDateTime now = clock.Now();
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t after = ts.tv_sec;
    bool matched = false;
    // The second may change between the readings, so any second from before to after is accepted,
    // but all fields must match the same one; a mix of two instants fails.
    for (time_t t = before; t <= after; ++t) {
        tm u{};
        gmtime_r(&t, &u);
        matched = matched || (now.year == u.tm_year + 1900 && now.month == u.tm_mon + 1 &&
                              now.day == u.tm_mday && now.hour == u.tm_hour &&
                              now.minute == u.tm_min && now.second == u.tm_sec);
    }
    EXPECT_TRUE(matched) << Show(now);
    EXPECT_GE(now.hundredths, 0);
    EXPECT_LE(now.hundredths, 99);
    const int ms = clock.MsToNextSecond();
    EXPECT_GE(ms, 1);
    EXPECT_LE(ms, 1000);
}

}  // namespace
