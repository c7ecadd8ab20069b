// DOOR32.SYS handles that are not the caller's line: a regular file (the
// game's own ZEVUR.DAT), a pipe, /dev/null, a descriptor the door opened
// itself (its node lock) and a number nothing is open at. The port must not
// open, with the reason, and no byte of the game's files may change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spy/SpyRecords.h"
#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"

namespace {

using doortest::Door;
using doortest::DoorOptions;
using menutest::ReadFile;
using menutest::WriteFile;

struct HandleCase {
    const char* label;
    int commType;         // 1 serial, 2 telnet
    int handle;           // the drop file's line 2
    const char* opening;  // what the shell opens at the handle before the door starts
    const char* reason;   // what the refusal says
};

const HandleCase kCases[] = {
    {"RegularFileAsSocket", 2, 9, "exec 9<>ZEVUR.DAT", "handle 9 is a regular file, not a socket"},
    {"RegularFileAsTerminal", 1, 9, "exec 9<>ZEVUR.DAT",
     "handle 9 is a regular file, not a terminal"},
    {"Pipe", 2, 9, "exec 9< <(:)", "handle 9 is a pipe, not a socket"},
    {"DevNullAsTerminal", 1, 9, "exec 9<>/dev/null",
     "handle 9 is a character device that is no terminal, not a terminal"},
    {"DevNullAsSocket", 2, 9, "exec 9<>/dev/null",
     "handle 9 is a character device that is no terminal, not a socket"},
    // Nothing is open at 5 when the door starts; whatever the door opens
    // there (its node lock) is its own.
    {"TheDoorsOwnLockFile", 2, 5, ":",
     "handle 5 is a descriptor of the door's own, not one the BBS left open"},
    {"UnopenedNumber", 2, 9, ":", "use fd:9: Bad file descriptor"},
};

class DropFileHandle : public ::testing::TestWithParam<HandleCase> {};

TEST_P(DropFileHandle, FailsThePortWithTheReasonAndTouchesNoFile) {
    const HandleCase c = GetParam();
    menutest::TempDir dir;
    menutest::WriteWorldIn(dir.path(), menutest::SampleWorld());
    const std::vector<SpyRecord> spies = {spytest::Spy("Mantis", 3, 1, menutest::kAllyHome)};
    WriteFile(dir.path() + "/ZEVUR.DAT", spytest::Bytes(spies));
    WriteFile(dir.path() + "/DOOR32.SYS",
              std::to_string(c.commType) + "\r\n" + std::to_string(c.handle) + "\r\n38400\r\n");
    const std::string spiesBefore = ReadFile(dir.path() + "/ZEVUR.DAT");
    const std::string infoBefore = ReadFile(dir.path() + "/KR-INFO.1");

    DoorOptions options;
    // The BBS's part: the handle is opened (or not) by the shell that
    // starts the door, and inherited.
    options.prefix = {"/bin/bash", "-c", std::string(c.opening) + "; exec \"$0\" \"$@\""};
    options.args = {"/D" + dir.path()};
    options.env = {{"ZEVUR_COM1", "door32"}};
    Door door(dir.path(), "Q", options);
    door.Received();
    const int exit = door.Wait();
    const std::string output = door.Output();

    EXPECT_EQ(exit, 5) << output;  // nobody can play: the port did not open
    EXPECT_NE(output.find(c.reason), std::string::npos) << output;
    EXPECT_NE(output.find("DOOR32.SYS"), std::string::npos) << output;
    EXPECT_EQ(ReadFile(dir.path() + "/ZEVUR.DAT"), spiesBefore);
    EXPECT_EQ(ReadFile(dir.path() + "/KR-INFO.1"), infoBefore);
}

INSTANTIATE_TEST_SUITE_P(Handles, DropFileHandle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HandleCase>& param) {
                             return std::string(param.param.label);
                         });

}  // namespace
