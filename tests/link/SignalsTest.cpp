// Hang-up signals become a flag that interrupts a sleeping poll() and reads
// as loss of carrier; SIGPIPE is ignored. The flag is the process's: a case
// that raises a hang-up does so in a child process.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "link/Link.h"
#include "os/ProcessClock.h"
#include "os/Signals.h"
#include "tests/support/InChild.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/TestClock.h"

using namespace linktest;

namespace {

class SignalsTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void SetUp() override { InstallSignalHandlers(); }
    void TearDown() override { link_.Close(); }
    Link link_{clock};
};

TEST_F(SignalsTest, HangupAndTerminateSetTheFlag) {
    for (int sig : {SIGHUP, SIGTERM}) {
        RunInChild([sig] {
            EXPECT_FALSE(HangupSignalled());
            ASSERT_EQ(raise(sig), 0);
            EXPECT_TRUE(HangupSignalled()) << sig;
        });
    }
    EXPECT_FALSE(HangupSignalled());  // the children's signals stayed theirs
}

TEST_F(SignalsTest, BrokenPipeIsIgnored) {
    ASSERT_EQ(raise(SIGPIPE), 0);  // would end the test program otherwise
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    char b = 'x';
    EXPECT_EQ(write(p[1], &b, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(p[1]);
    EXPECT_FALSE(HangupSignalled());
}

TEST_F(SignalsTest, HangupEndsASleepingPoll) {
    RunInChild([] {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pthread_t sleeper = pthread_self();
        std::atomic<bool> done = false;
        // Sent until the poll has returned, so it cannot arrive too early.
        std::thread sender([&] {
            while (!done) {
                pthread_kill(sleeper, SIGHUP);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        pollfd fd = {p[0], POLLIN, 0};
        int r = poll(&fd, 1, 60000);
        int error = errno;
        done = true;
        sender.join();
        EXPECT_EQ(r, -1);
        EXPECT_EQ(error, EINTR);
        EXPECT_TRUE(HangupSignalled());
        close(p[0]);
        close(p[1]);
    });
}

TEST_F(SignalsTest, HangupIsLossOfCarrierOnAnOpenLink) {
    SocketPair pair;
    ASSERT_TRUE(OpenSocketPair(&pair));
    ASSERT_TRUE(link_.Open(BindPort(1, FdBinding(pair.door)), 0));
    EXPECT_TRUE(link_.Carrier());
    RunInChild([&] {
        ASSERT_EQ(raise(SIGTERM), 0);
        EXPECT_FALSE(link_.Carrier());
        EXPECT_FALSE(link_.Carrier());  // stays lost
    });
    EXPECT_TRUE(link_.Carrier());  // the child's signal was its own
}

}  // namespace
