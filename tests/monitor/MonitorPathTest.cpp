// Where monitor sockets live: the directory the settings choose, the checks
// that keep it the door user's own, and the socket names per game and node.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "monitor/MonitorPath.h"
#include "tests/support/FilesTempDir.h"

namespace {

// Tests the choice of directories with user ids passed in as plain arguments, so the cases for
// root run under any account. The check of a directory works on real files in a temporary
// directory instead, and one of its cases does need root. The door's side picks a single
// directory, while the searching side gets an ordered list that can also hold the units' directory
// and another user's. The last tests cover the names inside such a directory, which join a key for
// the game with a node number, and the rule for which users may connect.
struct DirCase {
    const char* name;
    const char* monitorDir;
    const char* xdg;
    std::string expected;
};

class MonitorSocketDirChoice : public ::testing::TestWithParam<DirCase> {};

TEST_P(MonitorSocketDirChoice, FollowsTheSettings) {
    EXPECT_EQ(MonitorSocketDir(GetParam().monitorDir, GetParam().xdg, 1000), GetParam().expected);
}

// The setting is used as it stands, while the runtime directory gets /zevur appended. The fallback
// carries the user id, here 1000, so that users do not share one directory under /tmp.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorSocketDirChoice,
    ::testing::Values(DirCase{"SettingWins", "/srv/mon", "/run/user/1000", "/srv/mon"},
                      DirCase{"RuntimeDir", nullptr, "/run/user/1000", "/run/user/1000/zevur"},
                      DirCase{"EmptySettingIsUnset", "", "/run/user/1000", "/run/user/1000/zevur"},
                      DirCase{"RelativeRuntimeDirIgnored", nullptr, "run", "/tmp/zevur-1000"},
                      DirCase{"Nothing", nullptr, nullptr, "/tmp/zevur-1000"}),
    [](const auto& row) { return std::string(row.param.name); });

// Where zevur-monitor looks: the setting alone, else the user's own
// directory, the units' one when it is his (or he is root), and for root
// the own directory of the game directory's owner.
struct SearchCase {
    const char* name;
    const char* monitorDir;
    uid_t uid;
    // Empty when the units' directory does not exist.
    std::optional<uid_t> unitDirOwner;
    uid_t gameDirOwner;
    std::vector<std::string> expected;
};

class MonitorSearchDirChoice : public ::testing::TestWithParam<SearchCase> {};

TEST_P(MonitorSearchDirChoice, FollowsTheSettingsAndOwners) {
    const SearchCase& c = GetParam();
    // The runtime directory is null here, so a user's own directory is /tmp/zevur-<uid> in these
    // rows.
    EXPECT_EQ(MonitorSearchDirs(c.monitorDir, nullptr, c.uid, c.unitDirOwner, c.gameDirOwner),
              c.expected);
}

// The lists are compared in order: own directory, units' directory, game owner's directory. With
// uid 0, units owner 120 and game owner 1000 all three appear. When root owns the game directory
// too, the third would equal the first and is not listed again.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorSearchDirChoice,
    ::testing::Values(
        SearchCase{"SettingAlone", "/srv/mon", 0, 120, 120, {"/srv/mon"}},
        SearchCase{"OwnerOfTheUnitsDirectory",
                   nullptr,
                   120,
                   120,
                   120,
                   {"/tmp/zevur-120", UnitMonitorDir()}},
        SearchCase{
            "AnotherUsersUnitsDirectoryLeftOut", nullptr, 1000, 120, 1000, {"/tmp/zevur-1000"}},
        SearchCase{"NoUnitsDirectory", nullptr, 120, std::nullopt, 120, {"/tmp/zevur-120"}},
        SearchCase{"RootSeesTheUnitsAndTheGameOwnersNodes",
                   nullptr,
                   0,
                   120,
                   1000,
                   {"/tmp/zevur-0", UnitMonitorDir(), "/tmp/zevur-1000"}},
        SearchCase{"RootsOwnGameDirectory", nullptr, 0, std::nullopt, 0, {"/tmp/zevur-0"}}),
    [](const auto& row) { return std::string(row.param.name); });

// The match is exact, case included. An empty setting does not turn the sockets off, in line with
// its being treated as unset above.
TEST(MonitorPath, OnlyNoneTurnsTheSocketsOff) {
    EXPECT_TRUE(MonitorDisabled("none"));
    EXPECT_FALSE(MonitorDisabled(nullptr));
    EXPECT_FALSE(MonitorDisabled(""));
    EXPECT_FALSE(MonitorDisabled("NONE"));
}

class MonitorDirCheck : public TempDirTest {
  protected:
    void SetUp() override {
        // The base set-up comes first, so that dir_ is read after it.
        TempDirTest::SetUp();
        base = dir_;
    }
    std::string base;
};

TEST_F(MonitorDirCheck, CreatesAMissingDirectoryClosedToOthers) {
    const std::string dir = base + "/sockets";
    // An empty string means success, other text is the reason for refusal. The second argument
    // allows a missing directory to be made.
    EXPECT_EQ(PrepareMonitorDir(dir, true), "");
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(PrepareMonitorDir(dir, true), "");  // and takes it again
}

TEST_F(MonitorDirCheck, RefusesWhatOthersCouldReachOrSwap) {
    const std::string open = base + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    // The umask can take bits away from mkdir's mode but not from chmod's, so the mode is certain
    // to be 0755.
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    EXPECT_NE(PrepareMonitorDir(open, true).find("mode 0755"), std::string::npos);

    const std::string link = base + "/link";
    const std::string real = base + "/real";
    // The target would pass on its own, being 0700 and ours, so the refusal below can only come
    // from the link.
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    EXPECT_NE(PrepareMonitorDir(link, true).find("symbolic link"), std::string::npos);
    // A link to nothing yet: refused, and nothing is made where it points.
    const std::string dangling = base + "/dangling";
    const std::string target = base + "/target";
    ASSERT_EQ(symlink(target.c_str(), dangling.c_str()), 0);
    EXPECT_NE(PrepareMonitorDir(dangling, true).find("symbolic link"), std::string::npos);
    EXPECT_NE(access(target.c_str(), F_OK), 0);

    const std::string file = base + "/file";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_NE(PrepareMonitorDir(file, true).find("not a directory"), std::string::npos);

    // Only the last part of a path is made: with its parent missing the call fails.
    EXPECT_NE(PrepareMonitorDir(base + "/missing/deeper", true), "");
    // With creation not allowed, an absent directory is an error.
    EXPECT_NE(PrepareMonitorDir(base + "/absent", false), "");
}

TEST_F(MonitorDirCheck, RefusesADirectoryOfAnotherUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a directory away";
    }
    const std::string theirs = base + "/theirs";
    // The mode is the accepted one, which leaves the owner as the only ground for refusal.
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_NE(PrepareMonitorDir(theirs, true).find("belongs to user 65534"), std::string::npos);
}

// Both numbers count towards the key: changing either one changes it. The key is 16 characters
// long, and two spellings of the same directory give the same key.
TEST(MonitorPath, TwoGamesGetTwoKeysAndOneGameAlwaysTheSame) {
    EXPECT_EQ(GameDirKey(0x801, 1234), GameDirKey(0x801, 1234));
    EXPECT_NE(GameDirKey(0x801, 1234), GameDirKey(0x801, 1235));
    EXPECT_NE(GameDirKey(0x801, 1234), GameDirKey(0x802, 1234));
    EXPECT_EQ(GameDirKey(0x801, 1234).size(), 16u);
    EXPECT_EQ(GameDirKeyOf("."), GameDirKeyOf("./"));
}

TEST(MonitorPath, SocketNamesAndTheirNodes) {
    const std::string key = GameDirKey(1, 2);
    EXPECT_EQ(MonitorSocketName(key, 12), key + "-12.sock");
    EXPECT_EQ(NodeOfMonitorSocketName(key + "-12.sock", key), 12);
    EXPECT_EQ(NodeOfMonitorSocketName(key + "-0.sock", key), 0);
    EXPECT_EQ(NodeOfMonitorSocketName(key + "-255.sock", key), 255);
    // Nodes run from 0 to 255 in plain decimal, so 256 and 012 are refused although 0 alone is
    // accepted. The rest lack the digits or the hyphen, carry extra characters, or belong to
    // another game's key.
    for (const std::string& bad :
         {key + "-256.sock", key + "-012.sock", key + "-.sock", key + "-1a.sock", key + "-1.sockx",
          key + "1.sock", GameDirKey(1, 3) + "-1.sock", std::string("x")}) {
        // Tests that no node was found, not that it is zero, since 0 is a valid node.
        EXPECT_FALSE(NodeOfMonitorSocketName(bad, key)) << bad;
    }
}

// The peer's user id comes first, the socket owner's second, and the order matters: root may reach
// user 1000, but user 1000 may not reach root.
TEST(MonitorPath, PeersAreTheSameUserOrRoot) {
    EXPECT_TRUE(MonitorPeerAllowed(1000, 1000));
    EXPECT_TRUE(MonitorPeerAllowed(0, 1000));
    EXPECT_TRUE(MonitorPeerAllowed(0, 0));
    EXPECT_FALSE(MonitorPeerAllowed(65534, 1000));
    EXPECT_FALSE(MonitorPeerAllowed(1000, 0));
}

}  // namespace
