// The comm driver over real descriptors: which path CommOpen takes, the
// receive ring (its wrap, its full condition, bytes left in the OS until
// there is room), the output buffer and when it reaches the OS, the end
// hook, and the pure tables of the line settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>

#include "call/Call.h"
#include "call/Comm.h"
#include "call/CommSend.h"
#include "call/KeyWait.h"
#include "call/TermState.h"
#include "os/Clock.h"
#include "os/ExitChain.h"
#include "os/ProcessClock.h"
#include "os/Signals.h"
#include "tests/support/InChild.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/TestClock.h"

using namespace linktest;
using namespace std::string_literals;

namespace {

class CommDriverTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    Call call{clock};  // the call's state, fresh for each test
    void TearDown() override { clock.SetSleepHook(nullptr); }
    // COM1 on a socketpair, through the resident path.
    void OpenOnSocketPair() {
        ASSERT_TRUE(OpenSocketPair(&pair_));
        ASSERT_TRUE(CommOpen(call.comm, 38400, BindPort(1, FdBinding(pair_.door))));
    }
    std::string DrainRing() {
        std::string got;
        while (CommDataReady(call.comm)) {
            got += static_cast<char>(CommReadByte(call.comm));
        }
        return got;
    }
    SocketPair pair_;
};

std::string Pattern(size_t count, size_t from = 0) {
    std::string s;
    for (size_t i = from; i < from + count; ++i) {
        s += static_cast<char>(i % 251);
    }
    return s;
}

// The keys that `bytes` from the caller become: DEL is Backspace.
std::string AsKeys(std::string bytes) {
    for (char& c : bytes) {
        if (c == '\x7f') {
            c = '\b';
        }
    }
    return bytes;
}

size_t BytesWaitingInOs(int fd) {
    int n = 0;
    EXPECT_EQ(ioctl(fd, FIONREAD, &n), 0);
    return static_cast<size_t>(n);
}

TEST(CommTables, HexWord) {
    struct Case {
        uint16_t value;
        const char* text;
    };
    const Case cases[] = {{0, "0000"},      {65535, "FFFF"}, {0x03F8, "03F8"},
                          {0x02E8, "02E8"}, {10, "000A"},    {0xABCD, "ABCD"}};
    for (const Case& c : cases) {
        EXPECT_EQ(HexWord(c.value), c.text) << c.value;
    }
}

TEST(CommTables, LineSettingsOfTheDosDriver) {
    struct Case {
        int32_t speed;
        uint8_t code;
        uint16_t divisor;
    };
    const Case cases[] = {
        {300, 0x43, 384}, {600, 0x63, 192}, {1200, 0x83, 96}, {2400, 0xA3, 48},
        {4800, 0xC3, 24}, {9600, 0xE3, 12}, {19200, 0x03, 6}, {38400, 0x23, 3},
        {14400, 0, 8},    {57600, 0, 2},    {115200, 0, 1},   {0, 0, 0},
        {115201, 0, 0},   {-300, 0, 0},     {38409, 0x23, 2},  // the code ignores the last digit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FossilSpeedCode(c.speed), c.code) << c.speed;
        EXPECT_EQ(UartDivisor(c.speed), c.divisor) << c.speed;
    }
}

TEST_F(CommDriverTest, ClosedPortAnswersNothingAndCloseDoesNothing) {
    CommClose(call.comm);
    CommClose(call.comm);
    EXPECT_FALSE(call.comm.portOpen);
    EXPECT_FALSE(CommCarrier(call.comm));
    EXPECT_FALSE(CommDataReady(call.comm));
    EXPECT_EQ(CommInputFd(call.comm), -1);
    CommSendByte(call, 'x');  // nowhere to go: dropped, not kept for later
    CommFlush(call);
    OpenOnSocketPair();
    CommFlush(call);
    EXPECT_EQ(ReadAvailable(pair_.peer), "");
}

TEST_F(CommDriverTest, ResidentPathForLinksTheBbsOwns) {
    ASSERT_TRUE(OpenSocketPair(&pair_));
    EXPECT_TRUE(CommOpen(call.comm, 2400, BindPort(3, FdBinding(pair_.door))));
    EXPECT_TRUE(call.comm.portOpen);
    EXPECT_TRUE(call.comm.fossilActive);
    EXPECT_EQ(call.comm.portIndex, 2);
    EXPECT_TRUE(CommCarrier(call.comm));
    EXPECT_EQ(CommInputFd(call.comm), pair_.door);
    CommClose(call.comm);
    EXPECT_FALSE(call.comm.portOpen);
    // The speed means nothing to a link the BBS owns, even one the internal
    // path would refuse.
    EXPECT_TRUE(CommOpen(call.comm, 0, BindPort(3, FdBinding(pair_.door))));
    EXPECT_TRUE(call.comm.fossilActive);
}

TEST_F(CommDriverTest, InternalPathForASerialDevice) {
    Pty pty;
    ASSERT_TRUE(OpenPty(&pty));
    ASSERT_TRUE(CommOpen(call.comm, 9600, BindPort(2, pty.path)));
    EXPECT_TRUE(call.comm.portOpen);
    EXPECT_FALSE(call.comm.fossilActive);
    EXPECT_EQ(call.comm.portIndex, 1);
    termios t;
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    CommSetSpeed(call.comm, 57600);
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));
    CommClose(call.comm);
    EXPECT_FALSE(call.comm.portOpen);
}

TEST_F(CommDriverTest, OpenFailsCleanly) {
    Pty pty;
    ASSERT_TRUE(OpenPty(&pty));
    struct Case {
        std::optional<std::string> binding;
        int32_t speed;
    };
    const Case cases[] = {
        {pty.path, 0},     {pty.path, 115201},         {pty.path, 230400},  // beyond the UART
        {pty.path, 14400}, {"/dev/nonexistent", 9600}, {"fd:987654", 9600},
        {"fd:nope", 9600}, {"nonsense", 9600},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(CommOpen(call.comm, c.speed, BindPort(1, c.binding)))
            << c.binding.value_or("") << " " << c.speed;
        EXPECT_FALSE(call.comm.portOpen);
        EXPECT_FALSE(CommCarrier(call.comm));
    }
    EXPECT_FALSE(CommOpen(call.comm, 9600, BindPort(0, std::nullopt)));
}

TEST_F(CommDriverTest, RingHolds8195BytesAndWrapsAfterSlot8195) {
    OpenOnSocketPair();
    const size_t extra = 100;
    const std::string sent = Pattern(kReceiveBufferSize - 1 + extra);
    ASSERT_TRUE(WriteFd(pair_.peer, sent));

    CommFillReceiveRing(call.comm);
    EXPECT_EQ(call.comm.tail, 0);
    EXPECT_EQ(call.comm.head, kReceiveBufferSize - 1);  // full: one slot stays free
    EXPECT_EQ(BytesWaitingInOs(pair_.door), extra);     // the rest waits in the OS
    CommFillReceiveRing(call.comm);
    EXPECT_EQ(call.comm.head, kReceiveBufferSize - 1);
    EXPECT_EQ(BytesWaitingInOs(pair_.door), extra);

    std::string got;
    for (int i = 0; i < 10; ++i) {
        got += static_cast<char>(CommReadByte(call.comm));
    }
    CommFillReceiveRing(call.comm);
    // Slot 8195, then 0..8: ten more bytes, the head wrapped.
    EXPECT_EQ(call.comm.head, 9);
    EXPECT_EQ(BytesWaitingInOs(pair_.door), extra - 10);

    got += DrainRing();  // refills as it empties
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_EQ(got, AsKeys(sent));
    EXPECT_EQ(call.comm.head, call.comm.tail);
    EXPECT_FALSE(CommDataReady(call.comm));
}

TEST_F(CommDriverTest, TailWrapsAfterSlot8195) {
    OpenOnSocketPair();
    // Walk both indexes up to the end of the buffer, then across it.
    std::string sent = Pattern(8000);
    ASSERT_TRUE(WriteFd(pair_.peer, sent));
    EXPECT_EQ(DrainRing(), AsKeys(sent));
    EXPECT_EQ(call.comm.tail, 8000);
    sent = Pattern(400, 8000);
    ASSERT_TRUE(WriteFd(pair_.peer, sent));
    std::string got;
    while (got.size() < sent.size() && CommDataReady(call.comm)) {
        got += static_cast<char>(CommReadByte(call.comm));
        if (call.comm.tail == 0) {
            EXPECT_EQ(got.size(), static_cast<size_t>(kReceiveBufferSize - 8000));
        }
    }
    EXPECT_EQ(got, AsKeys(sent));
    EXPECT_EQ(call.comm.tail, 8400 - kReceiveBufferSize);
}

TEST_F(CommDriverTest, OutputWaitsInTheBufferAndGoesOutInLargeWrites) {
    OpenOnSocketPair();
    for (char c : "hello"s) {
        CommSendByte(call, static_cast<uint8_t>(c));
    }
    EXPECT_EQ(ReadAvailable(pair_.peer), "");  // still held
    CommFlushOutput(call.comm);
    EXPECT_EQ(ReadAvailable(pair_.peer), "hello");

    // A full buffer (a whole screen) goes out in one piece when the next
    // byte comes.
    const std::string block = Pattern(65536);
    for (char c : block) {
        CommSendByte(call, static_cast<uint8_t>(c));
    }
    EXPECT_EQ(ReadAvailable(pair_.peer), "");
    CommSendByte(call, '!');
    EXPECT_EQ(ReadAvailable(pair_.peer), block);
    CommFlush(call);
    EXPECT_EQ(ReadAvailable(pair_.peer), "!");

    CommSendByte(call, '?');
    CommClose(call.comm);
    EXPECT_EQ(ReadAvailable(pair_.peer), "?");
}

// The key wait sleeps only after the output buffer has reached the OS: the
// caller sees the prompt before the program waits for the answer.
TEST_F(CommDriverTest, NothingIsHeldBackWhenAWaitBegins) {
    OpenOnSocketPair();
    call.term.RemoteOff = false;
    clock.Set({2026, 3, 14, 10, 57, 30, 0});
    std::string seenDuringWait;
    bool hookRan = false;
    clock.SetSleepHook([&] {
        hookRan = true;
        seenDuringWait += ReadAvailable(pair_.peer);
    });
    for (char c : "Your choice? "s) {
        CommSendByte(call, static_cast<uint8_t>(c));
    }
    SleepUntilInputOrTick(call, 1000);
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(seenDuringWait, "Your choice? ");
}

TEST_F(CommDriverTest, SendingToACallerWhoStoppedReadingEndsWithinFiveMinutes) {
    OpenOnSocketPair();
    clock.Set({2026, 3, 14, 10, 57, 30, 0});
    size_t sent = 0;
    while (CommCarrier(call.comm) && sent < (64u << 20)) {
        CommSendByte(call, 'x');
        ++sent;
    }
    EXPECT_FALSE(CommCarrier(call.comm));
    LocalDateTime now = clock.Now();
    int waited = (now.hour * 60 + now.minute) * 60 + now.second - (10 * 60 + 57) * 60 - 30;
    EXPECT_GE(waited, 300);
    EXPECT_LE(waited, 302);
    CommSendByte(call, 'y');  // returns at once without carrier
    CommFlush(call);
}

TEST_F(CommDriverTest, TelnetThroughTheRing) {
    ASSERT_TRUE(OpenTcpPair(&pair_));
    ASSERT_TRUE(CommOpen(call.comm, 38400, BindPort(1, FdBinding(pair_.door))));
    ReadFd(pair_.peer, 9);  // the opening negotiation
    ASSERT_TRUE(WriteFd(pair_.peer, "\xff\xfd\x01y\xff\xff\r\n"s));
    std::string got;
    for (int i = 0; i < 200 && got.size() < 3; ++i) {
        got += DrainRing();
        pollfd p = {CommInputFd(call.comm), POLLIN, 0};
        poll(&p, 1, 50);
    }
    EXPECT_EQ(got, "y\xff\r"s);
    CommSendByte(call, 0xFF);
    CommFlush(call);
    EXPECT_EQ(ReadFd(pair_.peer, 2), "\xff\xff"s);
}

TEST_F(CommDriverTest, EndHookClosesAPortStillOpen) {
    RunInChild([&] {
        Pty pty;
        ASSERT_TRUE(OpenPty(&pty));
        termios before;
        ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
        CommInit(call.comm);
        EXPECT_TRUE(CurrentExitHandler());
        ASSERT_TRUE(CommOpen(call.comm, 19200, BindPort(1, pty.path)));
        CommSendByte(call, 'z');
        RunExitChain();
        EXPECT_FALSE(call.comm.portOpen);
        EXPECT_EQ(ReadFd(pty.master, 1), "z");
        termios after;
        ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
        // CommInit also made hang-ups into loss of carrier.
        struct sigaction pipeAction;
        ASSERT_EQ(sigaction(SIGPIPE, nullptr, &pipeAction), 0);
        EXPECT_EQ(pipeAction.sa_handler, SIG_IGN);
    });
}

}  // namespace
