// DoorInit and the switches, and what a debug run leaves in DEBUG.LOG. Each
// test works in its own temporary directory and puts the cwd back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "call/Call.h"
#include "call/CommandLine.h"
#include "call/DebugLog.h"
#include "call/DoorState.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "os/Clock.h"
#include "os/Files.h"
#include "os/Process.h"
#include "os/ProcessClock.h"
#include "tests/call/DoorTestSupport.h"
#include "tests/support/TestClock.h"

namespace {

// Runs DoorInit on made-up command lines and checks the call state, the local screen and the log
// it leaves. SetUp enters a fresh directory and sets the clock before a test calls Run, since the
// log is opened by a relative name and its header carries the time. Run may be called repeatedly
// in one test: the call and the directory stay the same, so state and log lines left by an earlier
// run are still there when the next begins.
class CommandLineTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    Call call{clock};  // the call's state, fresh for each test
    void SetUp() override {
        ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/zevur-door-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        // Header() spells out this very moment, so the two must be changed together.
        clock.Set(LocalDateTime{2026, 12, 21, 2, 52, 31, 0});
    }

    void TearDown() override {
        // Leave the directory before deleting it. The recursive delete also copes with the test
        // that makes DEBUG.LOG a directory.
        ASSERT_EQ(chdir(oldCwd_), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Runs DoorInit as the program would with these arguments.
    void Run(const std::vector<std::string>& args) {
        // argv_ points into these strings, so both are members and stay valid after Run returns,
        // until the next Run. The program name goes in before any pointer is taken, since
        // inserting moves the strings.
        storage_ = args;
        storage_.insert(storage_.begin(), "zevur");
        argv_.clear();
        for (std::string& s : storage_) argv_.push_back(s.data());
        // Ends the array with a null pointer as main's argv does; the count passed below leaves it
        // out.
        argv_.push_back(nullptr);
        SetProgramArguments(static_cast<int>(storage_.size()), argv_.data());
        // ReadSettings gets the arguments without the program name.
        DoorInit(call, ReadSettings(std::vector<std::string>(storage_.begin() + 1, storage_.end()),
                                    nullptr));
    }

    static std::string Log() {
        // Binary mode keeps each CR LF visible to the comparisons. A missing log reads as an empty
        // string.
        std::ifstream in("DEBUG.LOG", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static bool LogExists() { return access("DEBUG.LOG", F_OK) == 0; }

    static std::string Header() {
        return "\r\nDEBUG STARTED (Dec 21 02:52:31) for " + ProgramPath() + "\r\n";
    }

  private:
    char oldCwd_[PATH_MAX];
    std::string dir_;
    std::vector<std::string> storage_;
    std::vector<char*> argv_;
};

TEST_F(CommandLineTest, NoArgumentsGiveTheStartValues) {
    call.door.Node = 9;  // left over from before: DoorInit stores every start value
    call.term.MustLeave = true;
    Run({});
    EXPECT_EQ(call.door.Node, 0);
    EXPECT_FALSE(call.term.MustLeave);
    EXPECT_EQ(call.door.ActualBaud, 38400);
    EXPECT_EQ(call.door.LockedBaud, 0);
    EXPECT_EQ(call.door.StatusPage, 1);
    EXPECT_EQ(call.door.InactivityMinutes, 5);
    EXPECT_EQ(call.door.SpinnerChars, ">-<|");
    EXPECT_EQ(call.door.SpinnerIndex, 1);
    EXPECT_TRUE(call.term.RemoteOff);
    EXPECT_TRUE(call.term.RemoteTextOff);
    EXPECT_FALSE(call.term.CarrierCheckOff);
    EXPECT_FALSE(call.door.DebugMode);
    EXPECT_FALSE(call.door.RipMode);
    EXPECT_EQ(call.door.DropFilePath, "");
    EXPECT_FALSE(LogExists());
    EXPECT_EQ(ScreenRow(call, 1), "");
}

// One command line and the state expected after it. Without /L the speeds are 38400 and 0; with it
// both take the given value.
struct SwitchCase {
    std::vector<std::string> args;
    uint8_t node;
    std::string dropPath;
    int32_t actualBaud;
    int32_t lockedBaud;
    bool rip;
    bool debug;
};

TEST_F(CommandLineTest, SwitchTable) {
    const std::string path70(70, 'p');
    // Node numbers keep their low 8 bits: 300 becomes 300 - 256 = 44, and -1 becomes 255. A $
    // marks hexadecimal, text that is no number gives 0, and the last of two equal switches wins.
    // /DEBUGX is not the debug switch but /D with the path EBUGX. A path gets a closing backslash
    // if it lacks one and is cut to 64 characters, so the 70-character path loses its backslash
    // too.
    const SwitchCase cases[] = {
        {{"/N300"}, 44, "", 38400, 0, false, false},
        {{"/N-1"}, 255, "", 38400, 0, false, false},
        {{"/Nx"}, 0, "", 38400, 0, false, false},
        {{"/N$10"}, 16, "", 38400, 0, false, false},
        {{"-n7"}, 7, "", 38400, 0, false, false},
        {{"/N1", "/N2"}, 2, "", 38400, 0, false, false},
        {{"N5", "x", "/", "-"}, 0, "", 38400, 0, false, false},
        {{"/debug"}, 0, "", 38400, 0, false, true},
        {{"-Debug"}, 0, "", 38400, 0, false, true},
        {{"/DEBUGX"}, 0, "EBUGX\\", 38400, 0, false, false},
        {{"/D"}, 0, "\\", 38400, 0, false, false},
        {{"/Dc:\\bbs\\"}, 0, "c:\\bbs\\", 38400, 0, false, false},
        {{"-dc:\\bbs"}, 0, "c:\\bbs\\", 38400, 0, false, false},
        {{"/D" + path70}, 0, path70.substr(0, 64), 38400, 0, false, false},
        {{"/L19200"}, 0, "", 19200, 19200, false, false},
        {{"/Lfast"}, 0, "", 0, 0, false, false},
        {{"/R"}, 0, "", 38400, 0, true, false},
        {{"-rip"}, 0, "", 38400, 0, true, false},
        {{"/G7", "/A", "/Zq"}, 0, "", 38400, 0, false, false},
        {{"/N2", "/L38400", "/DEBUG"}, 2, "", 38400, 38400, false, true},
    };
    for (const SwitchCase& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        // All rows use the same call, so each also shows that DoorInit clears what the row before
        // it set.
        Run(c.args);
        EXPECT_EQ(call.door.Node, c.node);
        EXPECT_EQ(call.door.DropFilePath, c.dropPath);
        EXPECT_EQ(call.door.ActualBaud, c.actualBaud);
        EXPECT_EQ(call.door.LockedBaud, c.lockedBaud);
        EXPECT_EQ(call.door.RipMode, c.rip);
        EXPECT_EQ(call.door.DebugMode, c.debug);
        EXPECT_EQ(call.door.SpinnerChars, ">-<|");
    }
}

TEST_F(CommandLineTest, DebugRunLogsEverySwitchWhereverTheDebugSwitchStands) {
    // The debug switch comes last, yet the switches before it are logged. /N3 leaves no line.
    Run({"/Dc:\\drop", "/L2400", "/R", "/N3", "-DEBUG"});
    EXPECT_EQ(Log(), Header() +
                         "Path to Drop File set to c:\\drop\\\r\n"
                         "Lock baudrate at 2400\r\n"
                         "RIP Mode forced\r\n");
    // The notice goes to the local console only.
    EXPECT_EQ(ScreenRow(call, 1), "DEBUG MODE: All debug information will be written to DEBUG.LOG");
}

TEST_F(CommandLineTest, LoneDropSwitchAndBadSpeedAreLogged) {
    Run({"/DEBUG", "/D", "/Lx"});
    EXPECT_EQ(call.door.DropFilePath, "\\");
    EXPECT_EQ(Log(), Header() +
                         "Path to Drop File set to \\\r\n"
                         "Lock baudrate at 0\r\n");
}

TEST_F(CommandLineTest, TwoDebugRunsLeaveTwoHeaders) {
    Run({"/DEBUG"});
    Run({"/debug"});
    EXPECT_EQ(Log(), Header() + Header());
}

TEST_F(CommandLineTest, WithoutDebugModeNothingIsLogged) {
    // The same kinds of switch that write lines in a debug run, then a direct DebugLog call:
    // neither may create the file.
    Run({"/Dc:\\drop", "/L2400", "/R"});
    DebugLog(call, "a line");
    EXPECT_FALSE(LogExists());
}

TEST_F(CommandLineTest, AppendLineToFile) {
    AppendLineToFile("", "nothing");  // an empty name writes nowhere
    AppendLineToFile("NOTES.TXT", "one");
    // An empty text still writes its line end, which gives the blank line between "one" and "two".
    AppendLineToFile("NOTES.TXT", "");
    AppendLineToFile("NOTES.TXT", "two");
    std::ifstream in("NOTES.TXT", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "one\r\n\r\ntwo\r\n");
}

TEST_F(CommandLineTest, LogCopiedWithALowerCaseNameIsAppendedTo) {
    {
        // The inner block closes the stream, so the old line is on disk before DebugLog appends.
        std::ofstream out("debug.log", std::ios::binary);
        out << "old\r\n";
    }
    // Set directly instead of through Run, so that no header gets into the file.
    call.door.DebugMode = true;
    DebugLog(call, "new");
    // On a file system that tells case apart, this shows that no second log was started under the
    // upper-case name.
    EXPECT_FALSE(LogExists());
    std::ifstream in("debug.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "old\r\nnew\r\n");
}

TEST_F(CommandLineTest, LogThatCannotBeWrittenIsARuntimeError) {
    // A directory in the log's place makes opening it for writing fail even for root, whom
    // permission bits would not stop.
    ASSERT_EQ(mkdir("DEBUG.LOG", 0755), 0);
    call.door.DebugMode = true;
    try {
        DebugLog(call, "x");
        FAIL() << "no run-time error";
    } catch (const RuntimeError& e) {
        EXPECT_NE(e.code, 0);
    }
}

TEST(TimeStamp, MonthDayAndTimeInTwoDigits) {
    TestClock clock;
    ProcessClockScope processClock{clock};
    // The 99 hundredths must be cut, not rounded up to second 32.
    clock.Set(LocalDateTime{2026, 12, 21, 2, 52, 31, 99});
    EXPECT_EQ(TimeStampText(clock), "Dec 21 02:52:31");
    // Single-digit day and second, to show the leading zeros.
    clock.Set(LocalDateTime{2027, 1, 5, 23, 0, 9, 0});
    EXPECT_EQ(TimeStampText(clock), "Jan 05 23:00:09");
}

}  // namespace
