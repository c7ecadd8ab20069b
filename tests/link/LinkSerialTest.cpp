// A serial device through termios, with a pty standing in for the device:
// 8N1 at the requested speed, raw, hardware flow control, applied at open
// and put back at close; a speed termios lacks refuses the open and changes
// nothing. Also the raw mode of a terminal on standard input.
#include <gtest/gtest.h>

#include "link/Link.h"
#include "os/ProcessClock.h"
#include "os/SystemClock.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/TestClock.h"

using namespace linktest;
using namespace std::string_literals;

namespace {

void ExpectSameSettings(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(cfgetispeed(&a), cfgetispeed(&b));
    EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
    EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
    EXPECT_EQ(a.c_cc[VTIME], b.c_cc[VTIME]);
}

class LinkSerialTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void SetUp() override {
        ASSERT_TRUE(OpenPty(&pty_));
        // A device left by someone else in a cooked 7E2 state at 2400 bps.
        termios start;
        ASSERT_EQ(tcgetattr(pty_.slave, &start), 0);
        start.c_cflag &= ~tcflag_t{CSIZE};
        start.c_cflag |= CS7 | PARENB | CSTOPB | HUPCL;
        start.c_lflag |= ICANON | ECHO | ISIG;
        start.c_iflag |= ICRNL | IXON;
        start.c_oflag |= OPOST | ONLCR;
        cfsetispeed(&start, B2400);
        cfsetospeed(&start, B2400);
        ASSERT_EQ(tcsetattr(pty_.slave, TCSANOW, &start), 0);
        ASSERT_EQ(tcgetattr(pty_.slave, &before_), 0);
    }
    void TearDown() override { link_.Close(); }
    termios Now() {
        termios t = {};
        EXPECT_EQ(tcgetattr(pty_.slave, &t), 0);
        return t;
    }
    PortBinding Bound() const { return BindPort(1, pty_.path); }
    Pty pty_;
    termios before_ = {};
    Link link_{clock};
};

TEST_F(LinkSerialTest, LineIsSetAtOpenAndPutBackAtClose) {
    ASSERT_TRUE(link_.Open(Bound(), 19200));
    EXPECT_EQ(link_.OpenKind(), LinkKind::Serial);
    termios open = Now();
    EXPECT_EQ(open.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(open.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_NE(open.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(open.c_cflag & CREAD, 0u);
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(open.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(open.c_oflag & OPOST, 0u);
    EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B19200));
    EXPECT_EQ(cfgetispeed(&open), static_cast<speed_t>(B19200));

    // Bytes pass unchanged both ways.
    const std::string bytes = "a\r\n\0\xff\x03"s;
    ASSERT_TRUE(WriteFd(pty_.master, bytes));
    std::string got;
    for (int i = 0; i < 200 && got.size() < bytes.size(); ++i) {
        uint8_t buffer[16];
        got.append(reinterpret_cast<char*>(buffer), link_.Read(buffer, sizeof buffer));
        pollfd p = {link_.InputFd(), POLLIN, 0};
        poll(&p, 1, 50);
    }
    EXPECT_EQ(got, bytes);
    ASSERT_TRUE(link_.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(ReadFd(pty_.master, bytes.size()), bytes);

    link_.Close();
    ExpectSameSettings(Now(), before_);
}

TEST_F(LinkSerialTest, SpeedComesFromTheTermiosTable) {
    struct Case {
        int32_t speed;
        speed_t constant;
    };
    const Case cases[] = {{300, B300},     {2400, B2400},   {9600, B9600},
                          {38400, B38400}, {57600, B57600}, {115200, B115200}};
    for (const Case& c : cases) {
        ASSERT_TRUE(link_.Open(Bound(), c.speed)) << c.speed;
        termios open = Now();
        EXPECT_EQ(cfgetospeed(&open), c.constant) << c.speed;
        link_.Close();
    }
    ASSERT_TRUE(link_.Open(Bound(), 9600));
    EXPECT_TRUE(link_.SetSpeed(38400));
    termios changed = Now();
    EXPECT_EQ(cfgetospeed(&changed), static_cast<speed_t>(B38400));
    EXPECT_FALSE(link_.SetSpeed(14400));
    changed = Now();
    EXPECT_EQ(cfgetospeed(&changed), static_cast<speed_t>(B38400));
}

TEST_F(LinkSerialTest, SpeedNotInTheTableRefusesAndChangesNothing) {
    for (int32_t speed : {0, -9600, 14400, 28800, 12345}) {
        EXPECT_FALSE(link_.Open(Bound(), speed)) << speed;
        EXPECT_EQ(link_.OpenKind(), LinkKind::Closed);
        ExpectSameSettings(Now(), before_);
    }
}

// Standard input on a terminal is raw for the call: no echo, no line
// editing, no signal characters, 8 bits; output processing as it was; all
// of it (and the descriptor flags) put back at close.
TEST(LinkStdioTerminal, RawForTheCallAndPutBack) {
    TestClock clock;
    ProcessClockScope processClock{clock};
    int result = RunInChild([] {
        Pty pty;
        if (!OpenPty(&pty) || dup2(pty.slave, 0) < 0 || dup2(pty.slave, 1) < 0) {
            return 10;
        }
        termios before;
        tcgetattr(0, &before);
        int flagsBefore = fcntl(0, F_GETFL);
        SystemClock childClock;
        Link link{childClock};
        if (!link.Open(BindPort(1, "stdio"), 9600)) {
            return 11;
        }
        termios open;
        tcgetattr(0, &open);
        if ((open.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) != 0 ||
            (open.c_iflag & (ICRNL | IXON | ISTRIP)) != 0 || (open.c_cflag & CSIZE) != CS8 ||
            (open.c_cflag & PARENB) != 0) {
            return 12;
        }
        // The door's CR LF reaches the caller as it is sent.
        if ((open.c_oflag & OPOST) != 0 ||
            !link.Write(reinterpret_cast<const uint8_t*>("\r\n"), 2) ||
            ReadFd(pty.master, 2) != "\r\n") {
            return 13;
        }
        // A key arrives at once, unechoed, Ctrl-C as a byte.
        WriteFd(pty.master, "\x03q");
        std::string got;
        for (int i = 0; i < 200 && got.size() < 2; ++i) {
            uint8_t buffer[8];
            got.append(reinterpret_cast<char*>(buffer), link.Read(buffer, sizeof buffer));
            pollfd p = {0, POLLIN, 0};
            poll(&p, 1, 50);
        }
        if (got != "\x03q" || ReadAvailable(pty.master) != "") {
            return 14;
        }
        link.Close();
        termios after;
        tcgetattr(0, &after);
        if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag ||
            after.c_cflag != before.c_cflag || after.c_oflag != before.c_oflag) {
            return 15;
        }
        if (fcntl(0, F_GETFL) != flagsBefore) {
            return 16;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
}

}  // namespace
