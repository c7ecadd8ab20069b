// A caller who reads nothing never freezes the sysop: while the door's send
// waits for him, the console is still drawn and the sysop's keys still work.
// F6 ends the call through the normal end that writes the game info file
// back, two seconds after he last took a byte (the door's own log says when,
// and why the rest was dropped), and Alt-C opens the chat.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <iomanip>
#include <sstream>
#include <string>

#include "tests/support/ConsoleDoor.h"
#include "tests/support/MenuWorld.h"

namespace {

constexpr const char* kF6 = "\033[17~";
constexpr const char* kAltC = "\033c";

// The door on a node whose caller has a socket with little room and never
// reads, and whose sysop's terminal is a pty this fixture drains.
class StalledCaller : public doortest::ConsoleDoorTest {
  protected:
    void SetUp() override {
        ConsoleDoorTest::SetUp();
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        int small = 4096;
        setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        caller_ = pair[0];
        doortest::ConsoleDoorOptions options;
        if (Switch() != nullptr)
            options.args.push_back(Switch());
        Start(pair[1], options);
        // Asks for help a few hundred times: the answers fill every buffer
        // on the way, and the door's send waits for the caller.
        const std::string keys(400, '?');
        fcntl(caller_, F_SETFL, O_NONBLOCK);
        ASSERT_GT(write(caller_, keys.data(), keys.size()), 0);
    }
    // A switch after /N1 (none by default).
    virtual const char* Switch() const { return nullptr; }
    void TearDown() override {
        ConsoleDoorTest::TearDown();
        if (caller_ >= 0)
            close(caller_);
    }

    int caller_ = -1;
};

TEST_F(StalledCaller, F6EndsTheCallWhileTheSendWaitsForHim) {
    ASSERT_TRUE(DrainUntilQuiet());
    ASSERT_FALSE(Ended());
    Press(kF6);
    ExpectNormalEnd();
}

// The same door in debug mode, whose call log notes the link's events.
class StalledCallerInDebugMode : public StalledCaller {
  protected:
    const char* Switch() const override { return "/DEBUG"; }
};

// The moment (seconds since 1970, on the door's clock) of the first line of
// the call log that holds `event`; -1 when there is none.
int64_t LoggedAt(const std::string& log, const std::string& event) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(event) == std::string::npos)
            continue;
        std::tm when{};
        std::istringstream stamp(line);
        stamp >> std::get_time(&when, "%Y-%m-%d %H:%M:%S");
        return stamp.fail() ? -1 : static_cast<int64_t>(timegm(&when));
    }
    return -1;
}

TEST_F(StalledCallerInDebugMode, F6EndsTheCallTwoSecondsAfterHeLastTookAByte) {
    ASSERT_TRUE(DrainUntilQuiet());
    ASSERT_FALSE(Ended());
    Press(kF6);
    ExpectNormalEnd();
    const std::string log = menutest::ReadFile(dir_.path() + "/ZEVUR.LOG");
    const int64_t ending = LoggedAt(log, "link: the call ends; ");
    const int64_t dropped = LoggedAt(log, " bytes the caller did not take (nothing taken for 2 s)");
    const int64_t ended = LoggedAt(log, "call end: sysop (F6), exit 0");
    ASSERT_GE(ending, 0) << log;
    ASSERT_GE(dropped, 0) << log;
    ASSERT_GE(ended, 0) << log;
    // Two seconds on the door's clock, at whole seconds; within the ten of
    // the bound however busy the machine.
    EXPECT_GE(dropped - ending, 2) << log;
    EXPECT_LE(ended - ending, 10) << log;
}

TEST_F(StalledCaller, AltCOpensTheChatWhileTheSendWaitsForHim) {
    ASSERT_TRUE(DrainUntilQuiet());
    Press(kAltC);
    ASSERT_TRUE(DrainUntilQuiet());
    drawn().clear();
    Press("sysop here");
    ASSERT_TRUE(DrainUntilQuiet());
    // The sysop's words are drawn on his console: the chat is open.
    EXPECT_NE(drawn().find("sysop here"), std::string::npos) << drawn();
    Press("\033");  // a lone Esc ends the chat
    ASSERT_TRUE(DrainUntilQuiet());
    ASSERT_FALSE(Ended());
    Press(kF6);
    ExpectNormalEnd();
}

}  // namespace
