// zevur-monitor's arguments, its listing of the running nodes and the key
// that detaches it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/Monitor.h"

namespace {

// Calls the monitor's helpers directly, without a running node. Argument lists go through the
// parser and come back as options or as an error text; two made-up nodes are formatted and
// compared with the listing byte for byte; and key input is searched for the detach key. No test
// depends on another.
struct ArgsCase {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    std::string dir;
    bool view;
    // -1 stands for no node given.
    int node;
};

class MonitorArguments : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(MonitorArguments, AreReadAsDocumented) {
    MonitorOptions options;
    std::string error;
    ASSERT_EQ(ParseMonitorArguments(GetParam().args, options, error), GetParam().ok) << error;
    if (GetParam().ok) {
        EXPECT_EQ(options.dir, GetParam().dir);
        EXPECT_EQ(options.view, GetParam().view);
        EXPECT_EQ(options.node, GetParam().node);
    } else {
        // A refusal has to come with a reason; the options are not looked at then.
        EXPECT_NE(error, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorArguments,
    ::testing::Values(
        ArgsCase{"Nothing", {}, true, ".", false, -1}, ArgsCase{"Node", {"2"}, true, ".", false, 2},
        ArgsCase{"ViewNodeDir", {"--view", "7", "--dir", "/srv/kr"}, true, "/srv/kr", true, 7},
        ArgsCase{"DirEquals", {"--dir=/srv/kr"}, true, "/srv/kr", false, -1},
        ArgsCase{"Node255", {"255"}, true, ".", false, 255},
        ArgsCase{"Node256", {"256"}, false, "", false, 0},
        ArgsCase{"TwoNodes", {"1", "2"}, false, "", false, 0},
        ArgsCase{"DirMissing", {"--dir"}, false, "", false, 0},
        ArgsCase{"Unknown", {"--all"}, false, "", false, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MonitorListing, ShowsEachNodeAndNoRawControlByte) {
    MonitorNode one;
    one.info.node = 1;
    one.info.year = 2026;
    one.info.month = 12;
    one.info.day = 22;
    one.info.hour = 8;
    one.info.minute = 5;
    one.info.second = 9;
    // 3 hours, 7 minutes and 5 seconds, 11225 in all, which the listing shows as 3:07:05.
    one.info.idleSeconds = 3 * 3600 + 7 * 60 + 5;
    one.info.link = "fd:3";
    one.info.caller = "J\x81rgen \x1b[2J";  // u-umlaut in code page 437, then an escape
    MonitorNode two = one;
    two.info.node = 12;
    two.info.idleSeconds = 59;
    two.info.link = "/dev/ttyUSB0";
    two.info.caller = "Roy Batty";
    const std::string listing = FormatMonitorListing({one, two});
    // The caller column is 38 characters wide, not bytes: Jürgen ?[2J counts 11 and gets 27
    // blanks, although its ü takes two bytes.
    EXPECT_EQ(listing,
              "Node  Caller                                Link            Since                "
              "Idle\n"
              "   1  J\xC3\xBCrgen ?[2J" +
                  std::string(27, ' ') +
                  "fd:3            "
                  "2026-12-22 08:05:09  3:07:05\n"
                  "  12  Roy Batty                             /dev/ttyUSB0    "
                  "2026-12-22 08:05:09  0:00:59\n");
    EXPECT_EQ(listing.find('\x1b'), std::string::npos);
}

TEST(MonitorDetach, CtrlRightBracketDetachesButNotAsTheCodeOfAnExtendedKey) {
    std::string before;
    EXPECT_TRUE(
        FindDetachKey("ab\x1d"
                      "cd",
                      before));
    EXPECT_EQ(before, "ab");
    // A zero byte starts an extended key and the byte after it is its code, so this 1D detaches
    // nothing.
    EXPECT_FALSE(FindDetachKey(std::string("\0\x1d", 2), before));
    // The pair is passed over whole, and the third byte is the detach key; both bytes of the pair
    // belong to what came before it.
    EXPECT_TRUE(FindDetachKey(std::string("\0\x1d\x1d", 3), before));
    EXPECT_EQ(before, std::string("\0\x1d", 2));
    EXPECT_FALSE(FindDetachKey("plain", before));
}

}  // namespace
