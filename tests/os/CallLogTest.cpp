// The call log: the form of a line, where it goes, appending from several
// processes at once, and failures that never stop a call.
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "os/CallLog.h"
#include "os/ProcessClock.h"
#include "tests/support/FilesTempDir.h"
#include "tests/support/TestClock.h"

namespace {

// Runs the call log's free functions against real files in a temporary directory and compares what
// lands there with literal text. The log's path, node, caller, debug switch and gathered lines are
// state of the process, not of an object, so a test sets what it needs, writes, then reads the
// file back. The fixture puts the log into its "none" state before and after each test and fixes
// the clock at kWhen, which makes the time stamps predictable. The 37 hundredths never show up in
// a line, since stamps stop at the second.
constexpr LocalDateTime kWhen{2026, 12, 22, 8, 45, 10, 37};

struct LineCase {
    const char* name;
    int node;
    std::string caller;
    std::string event;
    std::string line;
};

class CallLogLineTest : public ::testing::TestWithParam<LineCase> {};

// Control bytes turn into a backslash, x and two uppercase hex digits, so a CR LF inside a
// caller's name cannot split one event over two lines. Bytes above 0x7F are read as CP437 and
// written as UTF-8: 0x81 is a u with diaeresis and comes out as C3 BC.
TEST_P(CallLogLineTest, Form) {
    const LineCase& c = GetParam();
    EXPECT_EQ(CallLogLine(kWhen, c.node, c.caller, c.event), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CallLogLineTest,
    ::testing::Values(LineCase{"Plain", 1, "Roy Batty", "call start",
                               "2026-12-22 08:45:10 node 1 [Roy Batty] call start"},
                      LineCase{"UnknownCaller", 7, "", "call end: quit, exit 0",
                               "2026-12-22 08:45:10 node 7 [-] call end: quit, exit 0"},
                      LineCase{"ControlBytesEscaped", 2, std::string("Evil\x1b[2J\r\nX"), "e\tv",
                               "2026-12-22 08:45:10 node 2 [Evil\\x1B[2J\\x0D\\x0AX] e\\x09v"},
                      LineCase{"Cp437AsUtf8", 3, "M\x81ller \xB0", "x",
                               "2026-12-22 08:45:10 node 3 [M\xC3\xBCller \xE2\x96\x91] x"}),
    [](const ::testing::TestParamInfo<LineCase>& row) { return row.param.name; });

// A null setting means the variable is not set and gives the default file; "none" and an empty
// setting both give the empty path, which stands for no log.
TEST(CallLogPath, FromTheSetting) {
    EXPECT_EQ(CallLogPathFor(nullptr), "ZEVUR.LOG");
    EXPECT_EQ(CallLogPathFor("none"), "");
    EXPECT_EQ(CallLogPathFor(""), "");
    EXPECT_EQ(CallLogPathFor("/var/log/zevur/node1.log"), "/var/log/zevur/node1.log");
}

class CallLogFileTest : public TempDirTest {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    // Declared after the clock it refers to: members are destroyed in reverse order, so the scope
    // ends while the clock still exists.
    ProcessClockScope processClock{clock};
    void SetUp() override {
        TempDirTest::SetUp();
        CallLogInit("none");
        clock.Set(kWhen);
    }
    void TearDown() override {
        CallLogInit("none");
        TempDirTest::TearDown();
    }
};

// An empty caller prints as [-]. The debug line sent before debug mode is on is dropped for good,
// not held back until the switch.
TEST_F(CallLogFileTest, AppendsLinesWithNodeAndCaller) {
    WriteBytes("ZEVUR.LOG", "earlier line\n");
    CallLogSetPath("ZEVUR.LOG");
    CallLogSetNode(3);
    CallLogWrite("door started");
    CallLogSetCaller("Roy Batty");
    CallLogWrite("call start");
    CallLogDebug("not in debug mode");
    CallLogSetDebug(true);
    CallLogDebug("open PLANETS.KR: ok");
    EXPECT_EQ(ReadBytes("ZEVUR.LOG"),
              "earlier line\n"
              "2026-12-22 08:45:10 node 3 [-] door started\n"
              "2026-12-22 08:45:10 node 3 [Roy Batty] call start\n"
              "2026-12-22 08:45:10 node 3 [Roy Batty] open PLANETS.KR: ok\n");
    EXPECT_EQ(CallLogLastFailure(), "");
}

TEST_F(CallLogFileTest, NoLogWritesNothing) {
    CallLogSetPath("");
    CallLogSetDebug(true);
    CallLogWrite("call start");
    CallLogDebug("x");
    EXPECT_FALSE(Exists("ZEVUR.LOG"));
    // Without a log the debug switch has no effect, so code that asks first does not build lines
    // nobody will read.
    EXPECT_FALSE(CallLogDebugOn());
}

TEST_F(CallLogFileTest, FailuresAreRememberedNeverRaised) {
    CallLogSetPath("missing-dir/ZEVUR.LOG");
    EXPECT_NO_THROW(CallLogWrite("call start"));
    EXPECT_EQ(CallLogLastFailure(), "open missing-dir/ZEVUR.LOG: No such file or directory");
    // /dev/full opens normally and fails each write with ENOSPC, which reaches the write failure
    // separately from the open failure above.
    CallLogSetPath("/dev/full");
    EXPECT_NO_THROW(CallLogWrite("call start"));
    EXPECT_EQ(CallLogLastFailure(), "write /dev/full: No space left on device");
    CallLogSetPath("ZEVUR.LOG");
    CallLogWrite("call start");
    // A write that succeeds clears the remembered failure, so the text always speaks of the latest
    // attempt.
    EXPECT_EQ(CallLogLastFailure(), "");
}

// The lines of a call's start go out in one append: each as it was made
// (its own time, node and caller), none before the flush, and a failure of
// that append remembered as any other.
TEST_F(CallLogFileTest, GatheredLinesGoOutTogetherAsTheyWereMade) {
    WriteBytes("ZEVUR.LOG", "earlier line\n");
    CallLogSetPath("ZEVUR.LOG");
    CallLogSetNode(2);
    CallLogGather();
    CallLogWrite("game directory on ext4");
    // The clock and the caller change between the two gathered lines. If lines were formed at the
    // flush, the first would carry second 11 and Roy Batty instead of second 10 and [-].
    clock.Set(LocalDateTime{2026, 12, 22, 8, 45, 11, 2});
    CallLogSetCaller("Roy Batty");
    CallLogWrite("call start: COM1: fd:3 (socket)");
    EXPECT_EQ(ReadBytes("ZEVUR.LOG"), "earlier line\n");
    CallLogFlushGathered();
    const std::string gathered =
        "earlier line\n"
        "2026-12-22 08:45:10 node 2 [-] game directory on ext4\n"
        "2026-12-22 08:45:11 node 2 [Roy Batty] call start: COM1: fd:3 (socket)\n";
    EXPECT_EQ(ReadBytes("ZEVUR.LOG"), gathered);
    // After the flush every line goes out at once; a second flush adds nothing.
    CallLogWrite("call end: quit, exit 0");
    CallLogFlushGathered();
    EXPECT_EQ(ReadBytes("ZEVUR.LOG"),
              gathered + "2026-12-22 08:45:11 node 2 [Roy Batty] call end: quit, exit 0\n");

    CallLogSetPath("/dev/full");
    CallLogGather();
    CallLogWrite("call start");
    // Gathering touches no file, so the full device can only be noticed at the flush.
    EXPECT_EQ(CallLogLastFailure(), "");
    CallLogFlushGathered();
    EXPECT_EQ(CallLogLastFailure(), "write /dev/full: No space left on device");
}

// Gathered lines of a call without a log (or one that lost it) go nowhere.
TEST_F(CallLogFileTest, GatheredLinesWithoutALogAreDropped) {
    CallLogSetPath("ZEVUR.LOG");
    CallLogGather();
    CallLogWrite("game directory on ext4");
    // The path is relative and so lies in the current directory, which this call rules out. It
    // comes after the line was gathered, so the flush has a line but no place for it, and that
    // does not count as a failure.
    CallLogKeepOutOfCurrentDirectory();
    CallLogFlushGathered();
    EXPECT_FALSE(Exists("ZEVUR.LOG"));
    EXPECT_EQ(CallLogLastFailure(), "");
}

// The reason noted first is kept because later ones are often only its consequence; here the
// hang-up follows the inactivity.
TEST_F(CallLogFileTest, TheFirstEndReasonWins) {
    EXPECT_EQ(CallLogEndReason(), "");
    CallLogNoteEnd("inactivity");
    CallLogNoteEnd("hang-up");
    EXPECT_EQ(CallLogEndReason(), "inactivity");
}

TEST_F(CallLogFileTest, NodesEndingAtOnceNeverMixTheirLines) {
    CallLogSetPath("ZEVUR.LOG");
    constexpr int kNodes = 6;
    constexpr int kLines = 200;
    const std::string tail(300, 'x');  // lines longer than one small write
    std::vector<pid_t> children;
    for (int node = 1; node <= kNodes; ++node) {
        // Each child inherits the log path and its own copy of the fixed clock, so all nodes write
        // the same time stamp.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CallLogSetNode(node);
            for (int i = 0; i < kLines; ++i)
                CallLogWrite("event " + std::to_string(i) + " " + tail);
            // _exit keeps the child from running on into the fixture's TearDown, which would take
            // the shared directory away from the other nodes.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream in(ReadBytes("ZEVUR.LOG"));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        ASSERT_EQ(line.rfind("2026-12-22 08:45:10 node ", 0), 0u) << line;
        // The size test comes first because the subtraction would wrap around for a line shorter
        // than the tail. A torn or mixed line fails either here or at the prefix check; the count
        // of 1200 then shows that none is missing.
        ASSERT_TRUE(line.size() > tail.size() && line.substr(line.size() - tail.size()) == tail)
            << line;
    }
    EXPECT_EQ(count, kNodes * kLines);
}

// A /DEBUG call whose caller keeps the door busy logs a line for every file
// operation; what one call adds that way is capped, and the cap is said once.
TEST_F(CallLogFileTest, TheDebugLinesOfOneCallAreCappedAndTheCapIsSaid) {
    CallLogSetPath("ZEVUR.LOG");
    CallLogSetDebug(true);
    const std::string filler(200, 'r');
    int refused = 0;
    // A line here is about 255 bytes with its stamp, so 20000 of them would make some 5 MB. The 1
    // MiB cap is reached after somewhat more than 4000 lines, which leaves well over 10000
    // refusals.
    for (int i = 0; i < 20000; ++i) {
        if (!CallLogDebugOn())
            ++refused;
        // Called even when debug is reported off, so the function itself has to drop the line and
        // not rely on its callers asking first.
        CallLogDebug("file: read PLANETS.KR: " + filler);
    }
    // The cap holds for debug lines only: an ordinary line written after it must still reach the
    // log.
    CallLogWrite("call end: quit, exit 0");
    const std::string log = ReadBytes("ZEVUR.LOG");
    // The 64 KiB above the cap leave room for the notice, the end line and some overshoot.
    EXPECT_LT(log.size(), 1024u * 1024u + 64u * 1024u);
    EXPECT_GT(refused, 10000) << "callers are not told to stop building debug lines";
    const std::string said = "debug lines stopped: this call has logged 1024 KiB of them";
    const size_t at = log.find(said);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(log.find(said, at + 1), std::string::npos) << "said more than once";
    EXPECT_NE(log.find("call end: quit, exit 0\n"), std::string::npos);
}

}  // namespace
