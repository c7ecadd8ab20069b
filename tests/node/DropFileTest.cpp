// DOOR32.SYS as the BBSes that launch native doors write it: the comm type
// and handle of its first two lines, the files that are refused and why,
// and finding the file in the /D path.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "node/DropFile.h"
#include "tests/support/FilesTempDir.h"

namespace {

// Checks the reading of DOOR32.SYS at three levels. A table feeds whole texts to ParseDoor32 and
// compares the link or the exact error, a fixture with a temporary directory has ReadDoor32File
// find and read real files, and a last test turns parsed links into report text. The sample texts
// are shared between these levels, so changing one changes what several tests expect.
struct Door32Case {
    const char* test;
    std::string text;
    bool ok;
    Door32CommType type;
    int handle;
    std::string error;
};

class Door32ParseTest : public ::testing::TestWithParam<Door32Case> {};

TEST_P(Door32ParseTest, Reads) {
    const Door32Case& c = GetParam();
    const Door32Link link = ParseDoor32(c.text);
    EXPECT_EQ(link.ok, c.ok);
    // Compared for good files too, whose rows want "", so a successful parse must leave no error
    // text behind.
    EXPECT_EQ(link.error, c.error);
    // The type and handle count only for an accepted file. Refused rows carry Local and -1 just to
    // fill the fields, and those values are not compared.
    if (c.ok) {
        EXPECT_EQ(link.type, c.type);
        EXPECT_EQ(link.handle, c.handle);
    }
}

// Whole files of eleven lines, as a BBS writes them for a telnet caller, a
// caller on a serial line and a local logon: comm type, handle, speed, BBS
// name and version, user record, real name, alias, security level, minutes
// left, emulation, node.
const std::string kTelnetCrLf =
    "2\r\n7\r\n115200\r\nLinux BBS 1.12\r\n14\r\nRoy Batty\r\nRoy\r\n20\r\n58\r\n1\r\n3\r\n";
// The same layout with bare line feeds, to show that the parser does not depend on the carriage
// return.
const std::string kTelnetLf =
    "2\n5\n38400\nLinux BBS 1.12\n3\nRachael Tyrell\nRachael\n100\n60\n1\n1\n";
const std::string kSerial =
    "1\r\n4\r\n57600\r\nLinux BBS 1.12\r\n2\r\nJ F Sebastian\r\nJF\r\n30\r\n45\r\n1\r\n2\r\n";
// The handle line reads 0, yet the table wants -1: a local call has no handle, and 0 would pass
// for a real descriptor.
const std::string kLocal =
    "0\r\n0\r\n0\r\nLinux BBS 1.12\r\n1\r\nThe Sysop\r\nSysop\r\n255\r\n999\r\n1\r\n0\r\n";

// Only the first two lines matter to the result, so "2\n11" without a final line break is a
// complete file. ControlBytesQuoted gives std::string the length 5 (escape, [, 2, J, NUL) because
// a plain C string would end before the NUL; the error must show both control bytes as \x1B and
// \x00 and not pass them on raw. 99999999999 is all digits but exceeds a 32-bit int, so it gets
// the same refusal as letters do.
INSTANTIATE_TEST_SUITE_P(
    Files, Door32ParseTest,
    ::testing::Values(
        Door32Case{"TelnetCrLf", kTelnetCrLf, true, Door32CommType::Telnet, 7, ""},
        Door32Case{"TelnetLf", kTelnetLf, true, Door32CommType::Telnet, 5, ""},
        Door32Case{"Serial", kSerial, true, Door32CommType::Serial, 4, ""},
        Door32Case{"Local", kLocal, true, Door32CommType::Local, -1, ""},
        Door32Case{"LocalWithoutHandle", "0\r\n", true, Door32CommType::Local, -1, ""},
        Door32Case{"BlanksAroundValues", " 2 \r\n\t9 \r\n", true, Door32CommType::Telnet, 9, ""},
        Door32Case{"TwoLinesOnly", "2\n11", true, Door32CommType::Telnet, 11, ""},
        Door32Case{"Empty", "", false, Door32CommType::Local, -1, "the file is empty"},
        Door32Case{"UnknownCommType", "3\r\n5\r\n", false, Door32CommType::Local, -1,
                   "line 1: comm type \"3\" is not 0 (local), 1 (serial) or 2 (telnet)"},
        Door32Case{"CommTypeAsWord", "telnet\r\n5\r\n", false, Door32CommType::Local, -1,
                   "line 1: comm type \"telnet\" is not 0 (local), 1 (serial) or 2 (telnet)"},
        Door32Case{"OtherDropFileFormat", "COM1:\r\n38400\r\n8\r\n", false, Door32CommType::Local,
                   -1, "line 1: comm type \"COM1:\" is not 0 (local), 1 (serial) or 2 (telnet)"},
        Door32Case{
            "ControlBytesQuoted", std::string("\x1b[2J\0", 5) + "\r\n", false,
            Door32CommType::Local, -1,
            "line 1: comm type \"\\x1B[2J\\x00\" is not 0 (local), 1 (serial) or 2 (telnet)"},
        Door32Case{"NoHandle", "2\r\n", false, Door32CommType::Local, -1,
                   "line 2: no comm or socket handle"},
        Door32Case{"EmptyHandle", "1\r\n\r\n38400\r\n", false, Door32CommType::Local, -1,
                   "line 2: no comm or socket handle"},
        Door32Case{"NegativeHandle", "2\r\n-1\r\n", false, Door32CommType::Local, -1,
                   "line 2: handle \"-1\" is not a descriptor number"},
        Door32Case{"HandleWithLetters", "2\r\n5a\r\n", false, Door32CommType::Local, -1,
                   "line 2: handle \"5a\" is not a descriptor number"},
        Door32Case{"HandleTooLarge", "2\r\n99999999999\r\n", false, Door32CommType::Local, -1,
                   "line 2: handle \"99999999999\" is not a descriptor number"}),
    [](const auto& row) { return std::string(row.param.test); });

class Door32FileTest : public TempDirTest {
  protected:
    // Makes the inherited helper usable under a short name; the file name is relative to the
    // test's directory.
    void Write(const std::string& name, const std::string& text) { WriteBytes(name, text); }
    std::string Dir() const { return dir_; }
};

TEST_F(Door32FileTest, FoundInTheDropPathInAnyCase) {
    Write("door32.sys", kTelnetLf);
    // The /D switch adds a backslash to the path it is given.
    for (const std::string& path : {Dir(), Dir() + "/", Dir() + "\\"}) {
        // All three spellings must lead to the same file and report the same path: a trailing
        // slash or backslash is dropped before the name is joined, and the name is reported as it
        // stands on disk, in lower case here.
        const Door32File file = ReadDoor32File(path);
        EXPECT_TRUE(file.link.ok) << path << ": " << file.link.error;
        EXPECT_EQ(file.path, Dir() + "/door32.sys") << path;
        EXPECT_EQ(file.link.handle, 5);
    }
    // The path may name the file itself.
    EXPECT_EQ(ReadDoor32File(Dir() + "/door32.sys").link.handle, 5);
}

TEST_F(Door32FileTest, MissingAndMalformedFilesSayWhich) {
    EXPECT_EQ(ReadDoor32File(Dir()).link.error, "no DOOR32.SYS in " + Dir() + " (the /D path)");
    // The backslash is gone from the message, which shows the path as it was really looked up,
    // with the system's reason after it.
    EXPECT_EQ(ReadDoor32File(Dir() + "/none\\").link.error,
              Dir() + "/none (the /D path): No such file or directory");
    // A lone backslash is what an empty path becomes once the switch has added its own, so it
    // counts as no path given and not as a directory.
    EXPECT_EQ(ReadDoor32File("\\").link.error,
              "no drop file path: start the door with /D<directory of DOOR32.SYS>");
    // From here on the file exists, so the parser's message is wanted behind the full file path.
    Write("DOOR32.SYS", "9\r\n");
    EXPECT_EQ(
        ReadDoor32File(Dir()).link.error,
        Dir() + "/DOOR32.SYS: line 1: comm type \"9\" is not 0 (local), 1 (serial) or 2 (telnet)");
    // Replaces the file before with 70000 bytes on one line. The size is what must be reported,
    // not a comm type of 70000 digits quoted in the error.
    Write("DOOR32.SYS", std::string(70000, '2'));
    EXPECT_EQ(ReadDoor32File(Dir()).link.error,
              Dir() + "/DOOR32.SYS: larger than a drop file can be");
}

TEST(Door32Text, NamesTheLink) {
    EXPECT_EQ(Door32LinkText(ParseDoor32(kTelnetCrLf)), "telnet socket, handle 7");
    EXPECT_EQ(Door32LinkText(ParseDoor32(kSerial)), "serial line, handle 4");
    // The text for a local call leaves the handle out, since there is none to name.
    EXPECT_EQ(Door32LinkText(ParseDoor32(kLocal)), "local call");
}

}  // namespace
