// zevur-world on a world that is there: --add-node writes one game info file
// for a player of that world and nothing else, --tick sets the clock of a
// game info file byte for byte, and a new world over an old one needs
// --force.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "tests/tools/ToolProcess.h"

namespace tooltest {
namespace {

// googletest builds a new fixture object for each test, so every test has a world of its own to
// change: six players, node 1's game info file and three spies. The directory goes when the
// fixture is destroyed.
class WorldGrowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Tick 250, the 30 minutes and port 1 are values that later checks look for. The spies
        // make ZEVUR.DAT exist, which the --force tests need.
        ToolRun made = World({dir.path(), "--players", "6", "--tick", "250", "--tick-minutes", "30",
                              "--port", "1", "--spies", "3", "--seed", "8"});
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on half a
        // world.
        ASSERT_EQ(made.code, 0) << made.err;
        // The name changes after the world was made, so the tool can know "Renamed Since" only by
        // reading USERS.KR, not by making the names again from seed 8.
        SetPlayerName(dir.path(), 4, "Renamed Since");
    }
    // Reads the file anew at each call, so the record is as the last tool run left it. ReadFile
    // gives an empty string for a missing file, so check the run's exit code first.
    GameInfoRecord Info(int node) const {
        return ParseGameInfo(ReadFile(dir / ("KR-INFO." + std::to_string(node))));
    }

    TempDir dir;
};

struct AddCase {
    const char* name;
    std::vector<std::string> args;  // after DIR --add-node 2
    int player;
    // The name as USERS.KR spells it, which may differ in case from the one typed in args.
    std::string callerName;
    uint8_t port;
    int32_t money;
    uint8_t security;
};

// googletest finds this through the namespace of AddCase, so it must stay beside the type. Without
// it a failing case would print as raw bytes.
void PrintTo(const AddCase& c, std::ostream* os) {
    *os << c.name;
}

class WorldAddNode : public WorldGrowTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(WorldAddNode, WritesOnlyThatNodesGameInfoForAPlayerOfTheWorld) {
    const AddCase& c = GetParam();
    const std::string before = Snapshot(dir.path());
    std::vector<std::string> args = {dir.path(), "--add-node", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun run = World(args);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "zevur-world: KR-INFO.2 written to " + dir.path() + " for player " +
                           std::to_string(c.player) + " (" + c.callerName + ")\n");

    // Every file that was there is byte for byte as it was; one is new.
    std::string after = Snapshot(dir.path());
    // Snapshot writes a blank after each name, so the search text with its blank cannot hit a name
    // such as KR-INFO.20. If the line is not there, find gives npos and substr throws, which fails
    // the test.
    const std::string added = after.substr(after.find("KR-INFO.2 "));
    // `added` starts at the new line, so its first newline plus one is that line's length: for
    // "KR-INFO.2 1234 99" the newline is at 17 and 18 characters go.
    after.erase(after.find("KR-INFO.2 "), added.find('\n') + 1);
    EXPECT_EQ(after, before);

    const GameInfoRecord one = Info(1);
    GameInfoRecord two = Info(2);
    EXPECT_EQ(two.UserName, c.callerName);
    // The caller's name stands in two fields of the file, and both must follow the chosen player.
    EXPECT_EQ(two.InfoLine11, c.callerName);
    EXPECT_EQ(two.PlayerNumber, c.player);
    EXPECT_EQ(two.ComPort, c.port);
    EXPECT_EQ(two.Money, c.money);
    EXPECT_EQ(two.SecurityLevel, c.security);
    // The rest is the world's: map, sectors, clock.
    two.UserName = one.UserName;
    two.InfoLine11 = one.InfoLine11;
    two.PlayerNumber = one.PlayerNumber;
    two.ComPort = one.ComPort;
    two.Money = one.Money;
    two.SecurityLevel = one.SecurityLevel;
    // The six fields checked above now hold node 1's values, so the texts are equal only if all
    // else that FormatGameInfo writes is equal. An option that sets another field for the caller
    // must have that field set back here too.
    EXPECT_EQ(FormatGameInfo(two), FormatGameInfo(one));
    // Being equal to node 1 is not enough, as both could be wrong, so the clock is also held
    // against SetUp's values.
    EXPECT_EQ(two.CurrentTick, 250);
    EXPECT_EQ(two.TickMinutes, 30);
}

// The first two cases give only the player and expect money 1200 and security 10. The third sets
// port, money and security to values unlike those, so that each option is seen to reach its own
// field.
INSTANTIATE_TEST_SUITE_P(
    Players, WorldAddNode,
    ::testing::Values(
        AddCase{"ByNumber", {"--player", "4"}, 4, "Renamed Since", 1, 1200, 10},
        AddCase{"ByName", {"--player", "Renamed Since"}, 4, "Renamed Since", 1, 1200, 10},
        AddCase{"ByNameInAnotherCase",
                {"--player", "RENAMED since", "--port", "3", "--money", "-5", "--security", "77"},
                4,
                "Renamed Since",
                3,
                -5,
                77}),
    [](const auto& row) { return std::string(row.param.name); });

// The node's door plays in the grown world as the player it names.
TEST_F(WorldGrowTest, TheAddedNodesDoorGreetsItsPlayer) {
    ASSERT_EQ(World({dir.path(), "--add-node", "2", "--player", "4"}).code, 0);
    DoorCall door(dir.path(), 2);
    // The prompt shows that the door started as node 2 and came as far as its menu. On failure the
    // message shows all that it sent.
    ASSERT_TRUE(door.ReadUntil(kMenuPrompt)) << door.Received();
    door.Send("Q");
    EXPECT_EQ(door.Wait(), 0);
    // Read only after the door has ended, so it shows the name that stands in the file once a call
    // is over.
    EXPECT_EQ(Info(2).UserName, "Renamed Since");
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;  // after DIR
    // In these cases 2 is for options that are wrong in themselves, and 1 for good options that
    // the world on disk does not allow.
    int code;
    // A part of the error output. "<dir>" stands for the world's directory, whose name is not
    // known when the table is built.
    std::string says;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class WorldRefused : public WorldGrowTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(WorldRefused, SaysWhyAndChangesNothing) {
    const RefusedCase& c = GetParam();
    const std::string before = Snapshot(dir.path());
    std::vector<std::string> args = {dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun run = World(args);
    EXPECT_EQ(run.code, c.code);
    std::string says = c.says;
    // Only the first "<dir>" is replaced, and 5 is its length, so a case may hold the mark once at
    // most.
    if (size_t at = says.find("<dir>"); at != std::string::npos)
        says.replace(at, 5, dir.path());
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // A refusal must come before the first write: a file made, changed or removed on the way would
    // show here.
    EXPECT_EQ(Snapshot(dir.path()), before);
}

// Player 6 is the first number past the end of a world of six. The two new-world cases list just
// the files that the new world would write: with node 5 and map OTHER, KR-INFO.1 and GALAXY.KR are
// not in the way, while ZEVUR.DAT is, because spies are asked for. The last case gives --force so
// that the old world cannot be the reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorldRefused,
    ::testing::Values(
        RefusedCase{"UnknownPlayerNumber",
                    {"--add-node", "2", "--player", "6"},
                    1,
                    "no player 6 in <dir>/USERS.KR (it holds 6 players, 0 to 5)"},
        RefusedCase{"UnknownPlayerName",
                    {"--add-node", "2", "--player", "Nobody Known"},
                    1,
                    "no player named \"Nobody Known\" in <dir>/USERS.KR"},
        RefusedCase{"NodeThatIsThere",
                    {"--add-node", "1", "--player", "4"},
                    1,
                    "<dir> already has KR-INFO.1; --force replaces it"},
        RefusedCase{"AddNodeWithoutPlayer", {"--add-node", "2"}, 2, "--add-node needs --player"},
        RefusedCase{"AddNodeWithAWorldOption",
                    {"--add-node", "2", "--player", "4", "--seed", "9"},
                    2,
                    "--seed belongs to the whole world"},
        RefusedCase{"NewWorldOverAnOldOne",
                    {"--seed", "9"},
                    1,
                    "<dir> already holds a world (PLANETS.KR, USERS.KR, ALLIES.DAT, GALAXY.KR, "
                    "KR-INFO.1); --force makes a new one over it"},
        RefusedCase{"NewWorldOverTheSpies",
                    {"--node", "5", "--map", "OTHER", "--spies", "2"},
                    1,
                    "already holds a world (PLANETS.KR, USERS.KR, ALLIES.DAT, ZEVUR.DAT)"},
        RefusedCase{"TickOfAMissingNode",
                    {"--node", "7", "--tick", "3"},
                    1,
                    "<dir> has no KR-INFO.7; --add-node 7 --player P makes it"},
        RefusedCase{"PlayerNameWithoutAddNode",
                    {"--player", "Renamed Since", "--force"},
                    2,
                    "a name only with --add-node"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(WorldGrowTest, ForceMakesTheNewWorldOverTheOldOne) {
    const std::string oldPlanets = ReadFile(dir / "PLANETS.KR");
    ToolRun run = World({dir.path(), "--seed", "9", "--force"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(ReadFile(dir / "PLANETS.KR"), oldPlanets);
    TempDir fresh;
    // The same options in an empty directory give the bytes to compare with, which works because a
    // seed always gives the same world.
    ASSERT_EQ(World({fresh.path(), "--seed", "9"}).code, 0);
    for (const char* name : {"PLANETS.KR", "USERS.KR", "ALLIES.DAT", "GALAXY.KR", "KR-INFO.1"})
        EXPECT_EQ(ReadFile(dir / name), ReadFile(fresh / name)) << name;
}

// The old world's other nodes, its spies and its messages name players that
// the new world does not have: after --force the directory holds exactly
// what a fresh world of the same options holds, and the tool names what went.
TEST_F(WorldGrowTest, ForceLeavesNothingOfTheOldWorld) {
    ASSERT_EQ(World({dir.path(), "--add-node", "2", "--player", "4"}).code, 0);
    // A node of two digits tests the order of the names in the message below: 2 comes before 12,
    // where sorting them as text would put 12 first.
    ASSERT_EQ(World({dir.path(), "--add-node", "12", "--player", "3"}).code, 0);
    // The length is given because the bytes hold zeros; without it the string would end after the
    // first four.
    WriteFile(dir / "MSGSTACK.KR", std::string("\x04\x01\x02\x03\x00\x00\x00", 7));

    ToolRun run = World({dir.path(), "--seed", "9", "--force"});
    ASSERT_EQ(run.code, 0) << run.err;
    // No --players is given, so the new world has the tool's own 8 players, not the old world's 6.
    // KR-INFO.1 is not among the removed files, since the new world writes it.
    EXPECT_EQ(run.out, "zevur-world: world of 8 players (seed 9) written to " + dir.path() +
                           "\nzevur-world: removed the old world's KR-INFO.2, KR-INFO.12, "
                           "ZEVUR.DAT, MSGSTACK.KR\n");
    TempDir fresh;
    ASSERT_EQ(World({fresh.path(), "--seed", "9"}).code, 0);
    EXPECT_EQ(Snapshot(dir.path()), Snapshot(fresh.path()));

    // New spies over old ones: the spy file is the new world's.
    ASSERT_EQ(World({dir.path(), "--add-node", "3", "--player", "1"}).code, 0);
    run = World({dir.path(), "--seed", "9", "--spies", "2", "--force"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The newline straight after KR-INFO.3 shows that the list ends there, so ZEVUR.DAT is not
    // reported as removed when the new world has spies.
    EXPECT_NE(run.out.find("removed the old world's KR-INFO.3\n"), std::string::npos) << run.out;
    TempDir spies;
    ASSERT_EQ(World({spies.path(), "--seed", "9", "--spies", "2"}).code, 0);
    EXPECT_EQ(Snapshot(dir.path()), Snapshot(spies.path()));
}

// Only line 50 changes, even in a game info file the host game wrote in a
// form of its own.
TEST_F(WorldGrowTest, TickSetsLineFiftyAndLeavesEveryOtherByte) {
    std::string info = ReadFile(dir / "KR-INFO.1");
    // Both texts are 5 bytes long, so nothing else moves. A tool that wrote the flag anew as a
    // capital would fail the byte comparison below.
    info.replace(info.find("\r\nY\r\n"), 5, "\r\ny\r\n");  // a flag in lower case
    WriteFile(dir / "KR-INFO.1", info);
    const std::string before = Snapshot(dir.path());

    ToolRun run = World({dir.path(), "--tick", "263"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "zevur-world: KR-INFO.1 in " + dir.path() + ": tick 250 -> 263\n");
    std::string want = info;
    want.replace(want.rfind("\r\n250\r\n"), 7, "\r\n263\r\n");
    EXPECT_EQ(ReadFile(dir / "KR-INFO.1"), want);
    EXPECT_EQ(Info(1).CurrentTick, 263);

    std::string after = Snapshot(dir.path());
    // Takes its text by value, so the snapshots stay whole. The info file's own line must go,
    // since its hash changes with the tick.
    auto withoutInfo = [](std::string text) {
        size_t at = text.find("KR-INFO.1 ");
        return text.erase(at, text.find('\n', at) - at + 1);
    };
    EXPECT_EQ(withoutInfo(after), withoutInfo(before));
    EXPECT_FALSE(fs::exists(dir / "KR-INFO.1.NEW"));

    ASSERT_EQ(World({dir.path(), "--add-node", "3", "--player", "2"}).code, 0);
    // Without --node the tick went to node 1; here it must reach node 3 alone, and a negative tick
    // is taken as it is.
    run = World({dir.path(), "--node", "3", "--tick", "-4"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Info(3).CurrentTick, -4);
    EXPECT_EQ(Info(1).CurrentTick, 263);
}

}  // namespace
}  // namespace tooltest
