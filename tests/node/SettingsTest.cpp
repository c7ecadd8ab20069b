// The settings as the start reads them: the node and the drop path from the
// arguments, every variable the door reads from the environment, and the
// caller's port decided from them (with DOOR32.SYS for door32).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "node/Settings.h"
#include "node/SharedDirectory.h"
#include "tests/support/FilesTempDir.h"

namespace {

// The settings of `arguments` and an environment of `entries`.
Settings Read(std::vector<std::string> arguments, std::vector<std::string> entries = {}) {
    // The pointers lead into entries, this function's own copy, which lives until ReadSettings has
    // returned. The vector of strings must not grow once they are taken.
    std::vector<char*> environment;
    for (std::string& entry : entries) environment.push_back(entry.data());
    // ReadSettings gets no count, so the null pointer is what ends the list.
    environment.push_back(nullptr);
    return ReadSettings(std::move(arguments), environment.data());
}

// Arguments as the door would get them, without a program name, and the node and drop path they
// should give.
struct NodeCase {
    const char* name;
    std::vector<std::string> arguments;
    int node;
    std::string dropPath;
};

class SettingsNodeTest : public ::testing::TestWithParam<NodeCase> {};

TEST_P(SettingsNodeTest, FromTheSwitches) {
    const Settings s = Read(GetParam().arguments);
    EXPECT_EQ(s.node, GetParam().node);
    EXPECT_EQ(s.dropPath, GetParam().dropPath);
}

// The node is kept to eight bits: 300 - 256 = 44, and -1 becomes 255. A dollar sign starts a hex
// number, so $10 is 16. A switch with no number gives 0, and of several node switches the last
// wins. /DEBUG after /D/bbs/node1 must not replace the path, and words without a leading slash or
// dash are no switches.
INSTANTIATE_TEST_SUITE_P(
    Switches, SettingsNodeTest,
    ::testing::Values(NodeCase{"None", {}, 0, ""}, NodeCase{"Plain", {"/N2"}, 2, ""},
                      NodeCase{"LowEightBits", {"/N300"}, 44, ""},
                      NodeCase{"Negative", {"/N-1"}, 255, ""}, NodeCase{"NoNumber", {"/Nx"}, 0, ""},
                      NodeCase{"Hex", {"/N$10"}, 16, ""},
                      NodeCase{"LastWinsAnyCase", {"/N3", "-n5"}, 5, ""},
                      NodeCase{"DropPath", {"/N1", "/D/bbs/node1", "/DEBUG"}, 1, "/bbs/node1"},
                      NodeCase{"LoneD", {"/D"}, 0, ""},
                      NodeCase{"NoSwitches", {"N3", "D/x", "/"}, 0, ""}),
    [](const ::testing::TestParamInfo<NodeCase>& row) { return row.param.name; });

// Sets every variable at once, with near-misses and an entry without an equals sign among them, so
// a value that lands in the wrong field shows up.
TEST(Settings, EveryVariableTheDoorReadsAndNothingElse) {
    const Settings s = Read(
        {}, {"ZEVUR_COM1=stdio", "ZEVUR_COM12=fd:3", "ZEVUR_COM01=x", "ZEVUR_COM0=x",
             "zevur_com2=x", "ZEVUR_CHARSET1=utf8", "ZEVUR_NODES=1-4", "ZEVUR_CONSOLE=none",
             "ZEVUR_LOG=syslog", "ZEVUR_SCREEN_DUMP=/tmp/d", "ZEVUR_UUCP_LOCK_DIR=/tmp/l",
             "ZEVUR_MONITOR=none", "ZEVUR_MONITOR_DIR=/tmp/m", "XDG_RUNTIME_DIR=/run/user/1",
             "ZEVUR_SHARED_FS=one-host", "ZEVUR_SHARED_LOCK_WAIT=30", "PATH=/bin", "NOEQUALS"});
    // Compares whole maps, which also proves that ZEVUR_COM01, ZEVUR_COM0 and zevur_com2 added no
    // port of their own.
    EXPECT_EQ(s.bindings, (std::map<int, std::string>{{1, "stdio"}, {12, "fd:3"}}));
    EXPECT_EQ(s.charsets, (std::map<int, std::string>{{1, "utf8"}}));
    EXPECT_EQ(s.nodes, "1-4");
    EXPECT_EQ(s.console, "none");
    EXPECT_EQ(s.log, "syslog");
    EXPECT_EQ(s.screenDump, "/tmp/d");
    EXPECT_EQ(s.uucpLockDir, "/tmp/l");
    EXPECT_EQ(s.monitor, "none");
    EXPECT_EQ(s.monitorDir, "/tmp/m");
    EXPECT_EQ(s.runtimeDir, "/run/user/1");
    EXPECT_EQ(s.sharedFs, "one-host");
    EXPECT_EQ(s.sharedLockWait, "30");
    // The near-misses are named; zevur_com2 stands for an unset binding.
    ASSERT_EQ(s.misspelled.size(), 3u);
    // Of the three near-misses only one stops the start: ZEVUR_COM01 resembles ZEVUR_COM1, which
    // is set, and port 0 is no binding.
    ASSERT_EQ(s.stops.size(), 1u);
    EXPECT_EQ(s.stops[0].rfind("zevur_com2 is set, but the door reads ZEVUR_COM2", 0), 0u);

    const Settings empty = Read({});
    EXPECT_TRUE(empty.bindings.empty());
    // Unset must stay distinct from empty text, so these fields are tested for holding a value at
    // all.
    EXPECT_FALSE(empty.nodes || empty.console || empty.log || empty.monitor || empty.sharedFs);
}

// The lock wait on a cluster file system: whole seconds within the bound,
// the default when unset or empty; anything else stops the start with the
// value and what it should be.
struct LockWaitCase {
    const char* name;
    const char* value;  // null: unset
    int seconds;        // the wait, when the value is one
    bool stops;
};

// Each row checks the parser and the start together, so that the two can't disagree on what a
// valid wait is.
class SettingsLockWaitTest : public ::testing::TestWithParam<LockWaitCase> {};

TEST_P(SettingsLockWaitTest, IsAWaitOrStopsTheStart) {
    std::vector<std::string> entries;
    // A null value leaves the variable out, while "" adds it with nothing after the equals sign.
    // Both rows want the default, but they reach it by different ways.
    if (GetParam().value != nullptr)
        entries.push_back(std::string("ZEVUR_SHARED_LOCK_WAIT=") + GetParam().value);
    const Settings s = Read({}, entries);
    // Starts at a number no good row wants, so a parser that left it untouched would be noticed.
    int seconds = 0;
    // The return value is the error text, and "" means success; the wait itself comes back through
    // seconds.
    const std::string wrong = ParseSharedLockWait(OptionalText(s.sharedLockWait), seconds);
    if (!GetParam().stops) {
        EXPECT_EQ(wrong, "");
        EXPECT_EQ(seconds, GetParam().seconds);
        EXPECT_TRUE(s.stops.empty());
        return;
    }
    // Rows that stop must have a value, because a null pointer can't be appended to a string.
    const std::string text = std::string("ZEVUR_SHARED_LOCK_WAIT=") + GetParam().value +
                             ": not a wait: use whole seconds from 1 to 3600";
    EXPECT_EQ(wrong, text);
    // The start passes on the parser's text unchanged and as its only stop.
    EXPECT_EQ(s.stops, std::vector<std::string>{text});
}

// Both ends of the range are tried from either side: 0 and 1, 3600 and 3601. The twenty digits of
// Huge don't fit a 64-bit integer and must be refused, not wrapped into range. A unit or a
// fraction spoils the whole value, so "20s" is not read as 20.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsLockWaitTest,
    ::testing::Values(LockWaitCase{"Unset", nullptr, 20, false},
                      LockWaitCase{"Empty", "", 20, false}, LockWaitCase{"One", "1", 1, false},
                      LockWaitCase{"Set", "45", 45, false},
                      LockWaitCase{"TheMost", "3600", 3600, false},
                      LockWaitCase{"Zero", "0", 0, true}, LockWaitCase{"TooLong", "3601", 0, true},
                      LockWaitCase{"Huge", "99999999999999999999", 0, true},
                      LockWaitCase{"Unit", "20s", 0, true}, LockWaitCase{"Negative", "-5", 0, true},
                      LockWaitCase{"Fraction", "2.5", 0, true},
                      LockWaitCase{"Word", "long", 0, true}),
    [](const ::testing::TestParamInfo<LockWaitCase>& row) { return row.param.name; });

// A binding to stdio on any port counts, not just the first. The value must be exactly stdio and
// the name exactly a numbered port, so stdiox, ZEVUR_COMX and a name with a letter in front all
// give false.
TEST(Settings, BindsStdio) {
    struct Case {
        std::vector<std::string> env;
        bool stdio;
    } cases[] = {
        {{"HOME=/root", "ZEVUR_COM1=stdio"}, true},
        {{"ZEVUR_COM3=stdio"}, true},
        {{"ZEVUR_COM12=stdio"}, true},
        {{"ZEVUR_COM1=fd:3", "ZEVUR_COM2=/dev/ttyS1"}, false},
        {{"ZEVUR_COM1=stdiox"}, false},
        {{"ZEVUR_COM=stdio"}, false},
        {{"ZEVUR_COMX=stdio"}, false},
        {{"XZEVUR_COM1=stdio"}, false},
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BindsStdio(Read({}, c.env)), c.stdio)
            << (c.env.empty() ? "(empty)" : c.env.back());
}

// Character set and binding are matched by port number, here 2, while the lock directory has no
// number in its name.
TEST(Settings, TheCallersPortCarriesItsCompanions) {
    const Settings s = Read({}, {"ZEVUR_COM2=/dev/ttyUSB0,noflow", "ZEVUR_CHARSET2=auto",
                                 "ZEVUR_UUCP_LOCK_DIR=/tmp/locks"});
    const CallerPort device = ResolveCallerPort(s, 2);
    EXPECT_EQ(device.binding.kind, BindingKind::Device);
    // The option after the comma is split off: the device keeps only its path and noflow becomes a
    // flag.
    EXPECT_EQ(device.binding.device, "/dev/ttyUSB0");
    EXPECT_TRUE(device.binding.noFlow);
    EXPECT_EQ(device.binding.charset, "auto");
    EXPECT_EQ(device.binding.uucpLockDir, "/tmp/locks");
    EXPECT_FALSE(device.dropFile);
    // Unset: the default device, no character set named, the default lock
    // directory.
    const CallerPort unset = ResolveCallerPort(Read({}), 3);
    EXPECT_TRUE(unset.binding.isDefault);
    EXPECT_EQ(unset.binding.device, "/dev/ttyS2");
    EXPECT_FALSE(unset.binding.charset);
    EXPECT_EQ(unset.binding.uucpLockDir, "/run/lock");
}

// Each test puts its own drop file, or none, into the temporary directory before it resolves port
// 1.
class SettingsDropFileTest : public TempDirTest {
  protected:
    // Joins the directory straight onto the switch, as a BBS would pass it. The character set is
    // given to show that it still applies when the drop file supplies the link.
    Settings Door32() const {
        return Read({"/N1", "/D" + dir_}, {"ZEVUR_COM1=door32", "ZEVUR_CHARSET1=utf8"});
    }
};

TEST_F(SettingsDropFileTest, Door32TakesTheLinkTheDropFileNames) {
    WriteBytes("door32.sys", "2\r\n7\r\nthe rest\r\n");
    // Handle 7 as the BBS leaves it: a socket the door inherited.
    int pair[2];
    // A real socket is needed so that descriptor 7 is open, and of the kind the file claims, while
    // the port is resolved.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // dup2 puts the socket on exactly the number written in the file; socketpair itself picks
    // whatever numbers are free.
    ASSERT_EQ(dup2(pair[0], 7), 7);
    const CallerPort caller = ResolveCallerPort(Door32(), 1);
    // Closed before the checks, which look only at the recorded number and texts and don't use the
    // socket.
    close(7);
    close(pair[0]);
    close(pair[1]);
    ASSERT_TRUE(caller.dropFile);
    EXPECT_EQ(caller.binding.kind, BindingKind::Descriptor);
    EXPECT_EQ(caller.binding.descriptor, 7);
    EXPECT_EQ(caller.binding.charset, "utf8");
    // The origin names both the variable and the file found, in its spelling on disk, so that a
    // later error can be traced to either.
    EXPECT_EQ(caller.binding.origin, "ZEVUR_COM1=door32, " + dir_ + "/door32.sys");
    EXPECT_EQ(caller.reportLine,
              " \376\376\376 DOOR32.SYS : telnet socket, handle 7 (" + dir_ + "/door32.sys" + ")");
    EXPECT_FALSE(caller.localCall);
}

// One line is enough for a local call; neither a handle nor a descriptor is prepared here.
TEST_F(SettingsDropFileTest, Door32OfALocalCallHasNoPort) {
    WriteBytes("DOOR32.SYS", "0\r\n");
    const CallerPort caller = ResolveCallerPort(Door32(), 1);
    EXPECT_TRUE(caller.localCall);
}

// No file is written first. The reader's error must arrive unchanged in the binding, and the
// origin names the variable alone, as there is no file to add.
TEST_F(SettingsDropFileTest, Door32WithoutADropFileIsRefusedWithTheReason) {
    const CallerPort caller = ResolveCallerPort(Door32(), 1);
    EXPECT_EQ(caller.binding.kind, BindingKind::Invalid);
    EXPECT_EQ(caller.binding.error, "no DOOR32.SYS in " + dir_ + " (the /D path)");
    EXPECT_EQ(PortBindingOrigin(caller.binding), "ZEVUR_COM1=door32");
}

}  // namespace
