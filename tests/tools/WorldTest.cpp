// zevur-world: the sample world is deterministic, its files have the host
// game's sizes and layouts, it hangs together, and bad options write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "spy/SpyRecords.h"
#include "tests/tools/ToolProcess.h"

namespace tooltest {
namespace {

// Runs zevur-world with `args`; its standard output and error go to `out`.
int RunWorld(const std::vector<std::string>& args, std::string* out = nullptr) {
    const ToolRun run = World(args);
    // With a null `out` the text is dropped. Otherwise standard output comes first and errors
    // after it, whatever order they were written in.
    if (out)
        *out = run.out + run.err;
    return run.code;
}

// One world read back from disk. The alliance table and the map stay raw bytes, and the game info
// is kept both parsed and as bytes, so that a test can check its exact form.
struct Loaded {
    std::vector<PlanetRecord> planets;
    std::vector<PlayerRecord> players;
    std::string allies;
    std::string map;
    GameInfoRecord info;
    std::string infoBytes;
    std::vector<SpyRecord> spies;
};

// A missing file reads as empty and raises no error here, so a test must check the sizes before it
// indexes. `mapName` goes without its .KR ending.
Loaded Load(const TempDir& dir, const std::string& mapName, int node) {
    Loaded w;
    w.planets = Planets(dir.path());
    std::string users = ReadFile(dir / "USERS.KR");
    // Takes whole records only: a short rest at the end is dropped without a word, so the file's
    // exact size needs a check of its own.
    for (size_t at = 0; at + kPlayerRecordSize <= users.size(); at += kPlayerRecordSize) {
        w.players.push_back(DecodePlayer(reinterpret_cast<const uint8_t*>(users.data() + at)));
    }
    w.allies = ReadFile(dir / "ALLIES.DAT");
    w.map = ReadFile(dir / (mapName + ".KR"));
    w.infoBytes = ReadFile(dir / ("KR-INFO." + std::to_string(node)));
    w.info = ParseGameInfo(w.infoBytes);
    // A world without spies has no such file, which leaves `spies` empty.
    std::string spies = ReadFile(dir / kSpyFileName);
    for (size_t at = 0; at + kSpyRecordSize <= spies.size(); at += kSpyRecordSize) {
        w.spies.push_back(DecodeSpyRecord(reinterpret_cast<const uint8_t*>(spies.data() + at)));
    }
    return w;
}

// Tells whether player p's row has the bit for player n. Bits count from the lowest: n = 10 is bit
// 2 of byte 1 in the row. The table must be full size, as nothing is checked here.
bool InRow(const std::string& allies, int p, int n) {
    const size_t at = static_cast<size_t>(p) * kAllianceRowSize + static_cast<size_t>(n / 8);
    return (static_cast<uint8_t>(allies[at]) >> (n % 8)) & 1;
}

std::vector<std::string> Files(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    // A directory lists its entries in no fixed order, so only sorted names can be compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ZevurWorld, SameSeedSameBytesAndAnotherSeedAnotherWorld) {
    TempDir a, b, c;
    std::vector<std::string> opts = {"--seed", "77", "--players", "12", "--spies", "5"};
    std::vector<std::string> argsA = {a.path()}, argsB = {b.path()}, argsC = {c.path()};
    argsA.insert(argsA.end(), opts.begin(), opts.end());
    argsB.insert(argsB.end(), opts.begin(), opts.end());
    // Only the seed differs from the other two runs, so a difference in the files comes from it
    // alone.
    argsC.insert(argsC.end(), {"--seed", "78", "--players", "12", "--spies", "5"});
    ASSERT_EQ(RunWorld(argsA), 0);
    ASSERT_EQ(RunWorld(argsB), 0);
    ASSERT_EQ(RunWorld(argsC), 0);
    // The lists must be equal before the loop, which takes its names from the first directory
    // only.
    ASSERT_EQ(Files(a), Files(b));
    for (const std::string& name : Files(a))
        EXPECT_EQ(ReadFile(a / name), ReadFile(b / name)) << name;
    EXPECT_NE(ReadFile(a / "PLANETS.KR"), ReadFile(c / "PLANETS.KR"));
    EXPECT_NE(ReadFile(a / "GALAXY.KR"), ReadFile(c / "GALAXY.KR"));
}

TEST(ZevurWorld, FilesHaveTheHostGamesSizes) {
    TempDir dir;
    ASSERT_EQ(
        RunWorld({dir.path(), "--node", "3", "--players", "9", "--spies", "4", "--map", "STARS"}),
        0);
    // The list is exact, so one file too many fails as well. The expected names must stand in
    // sorted order, as Files gives them.
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"ALLIES.DAT", "KR-INFO.3", "PLANETS.KR",
                                                    "STARS.KR", "USERS.KR", "ZEVUR.DAT"}));
    EXPECT_EQ(fs::file_size(dir / "PLANETS.KR"), 100 * kPlanetRecordSize);
    EXPECT_EQ(fs::file_size(dir / "USERS.KR"), 9 * kPlayerRecordSize);
    // The alliance table and the planets have a fixed size; only USERS.KR and ZEVUR.DAT grow with
    // the options.
    EXPECT_EQ(fs::file_size(dir / "ALLIES.DAT"), kAllianceTableSize);
    // Two bytes, x and y, for each of the 100 planets.
    EXPECT_EQ(fs::file_size(dir / "STARS.KR"), 200u);
    EXPECT_EQ(fs::file_size(dir / "ZEVUR.DAT"), 4 * kSpyRecordSize);

    TempDir plain;
    ASSERT_EQ(RunWorld({plain.path()}), 0);
    // Without options the map is GALAXY, the node is 1 and there is no spy file.
    EXPECT_EQ(Files(plain), (std::vector<std::string>{"ALLIES.DAT", "GALAXY.KR", "KR-INFO.1",
                                                      "PLANETS.KR", "USERS.KR"}));
}

// Every planet can reach several others through the move window (20 units
// on both axes), and no two planets share a place.
TEST(ZevurWorld, EveryPlanetHasNeighboursWithinTheMoveWindow) {
    for (const char* seed : {"1", "2", "3", "12345"}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        ASSERT_EQ(RunWorld({dir.path(), "--seed", seed}), 0);
        std::string map = ReadFile(dir / "GALAXY.KR");
        ASSERT_EQ(map.size(), 200u);
        std::set<std::pair<int, int>> places;
        for (size_t a = 0; a < 100; ++a) {
            // A char may be signed, so without the cast a coordinate of 200 would read as -56 and
            // spoil the distances.
            int ax = static_cast<uint8_t>(map[2 * a]), ay = static_cast<uint8_t>(map[2 * a + 1]);
            places.emplace(ax, ay);
            int near = 0;
            for (size_t b = 0; b < 100; ++b) {
                int bx = static_cast<uint8_t>(map[2 * b]),
                    by = static_cast<uint8_t>(map[2 * b + 1]);
                // Each axis is measured by itself: from 50,50 a planet at 70,30 counts and one at
                // 71,50 does not.
                if (a != b && std::abs(ax - bx) <= 20 && std::abs(ay - by) <= 20)
                    ++near;
            }
            EXPECT_GE(near, 3) << "planet " << a;
        }
        // The set keeps each place once, so two planets in one place would make it smaller than
        // 100.
        EXPECT_EQ(places.size(), 100u);
    }
}

TEST(ZevurWorld, GameInfoReadsBackWithTheOptionsInNormalForm) {
    TempDir dir;
    ASSERT_EQ(RunWorld({dir.path(), "--node", "12", "--player", "4", "--port", "2", "--money",
                        "-35", "--security", "40", "--tick", "2024", "--tick-minutes", "90",
                        "--players", "6", "--name", "Vela Stormwright"}),
              0);
    Loaded w = Load(dir, "GALAXY", 12);
    EXPECT_EQ(FormatGameInfo(w.info), w.infoBytes);  // already in normal form
    EXPECT_EQ(w.info.UserName, "Vela Stormwright");
    EXPECT_EQ(w.info.PlayerNumber, 4);
    EXPECT_EQ(w.info.ComPort, 2);
    EXPECT_EQ(w.info.Money, -35);
    EXPECT_EQ(w.info.SecurityLevel, 40);
    EXPECT_EQ(w.info.CurrentTick, 2024);
    EXPECT_EQ(w.info.TickMinutes, 90);
    EXPECT_EQ(w.info.MapName, "GALAXY");
    // The ten sector names are at 1 to 10; index 0 is not looked at.
    for (size_t k = 1; k <= 10; ++k) {
        EXPECT_FALSE(w.info.SectorNames[k].empty());
        EXPECT_LE(w.info.SectorNames[k].size(), 8u);
    }
    EXPECT_FALSE(w.info.NeutralName.empty());
    ASSERT_EQ(w.players.size(), 6u);
    // --name must reach the player's record in USERS.KR as well as the game info file, or the two
    // would disagree on who calls.
    EXPECT_EQ(w.players[4].Name, "Vela Stormwright");
    // 51 lines, each ended by CR LF.
    size_t lines = 0;
    // Each step moves past the pair just found, so none is counted twice: "A\r\nB\r\n" is hit at 1
    // and 4 and gives 2. A last line without its CR LF would not count.
    for (size_t at = 0; (at = w.infoBytes.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 51u);
}

// Owners, home worlds, forwarding, alliances and spies hang together.
TEST(ZevurWorld, TheWorldHangsTogether) {
    TempDir dir;
    ASSERT_EQ(RunWorld({dir.path(), "--players", "10", "--player", "3", "--spies", "6", "--tick",
                        "50", "--seed", "9"}),
              0);
    Loaded w = Load(dir, "GALAXY", 1);
    ASSERT_EQ(w.planets.size(), 100u);
    ASSERT_EQ(w.players.size(), 10u);

    std::set<int> homes;
    for (size_t p = 0; p < w.players.size(); ++p) {
        EXPECT_FALSE(w.players[p].Name.empty());
        // Fatal because the next line uses the number as an index into the 100 planets.
        ASSERT_LT(w.players[p].Homeworld, 100);
        EXPECT_EQ(w.planets[w.players[p].Homeworld].Owner, p) << "home world of " << p;
        homes.insert(w.players[p].Homeworld);
    }
    EXPECT_EQ(homes.size(), w.players.size());

    int unowned = 0, callers = 0, toPlanet = 0, toShipyards = 0;
    for (const PlanetRecord& planet : w.planets) {
        unowned += planet.Owner == kNobody;
        EXPECT_TRUE(planet.Owner < 10 || planet.Owner == kNobody);
        callers += planet.Owner == 3;
        // ForwardTo holds a planet's number when under 100, or else one of the special values
        // kShipyards and kNowhere.
        toPlanet += planet.ForwardTo < 100;
        toShipyards += planet.ForwardTo == kShipyards;
        // Reads as a rule: a planet that forwards nowhere must have nothing leaving.
        EXPECT_TRUE(planet.ForwardTo != kNowhere || planet.Leaving == 0);
        EXPECT_TRUE(planet.ForwardTo <= 100 || planet.ForwardTo == kNowhere);
    }
    EXPECT_GT(unowned, 0);
    EXPECT_GE(callers, 3);
    EXPECT_GT(toPlanet, 0);
    EXPECT_GT(toShipyards, 0);

    int mutual = 0, oneSided = 0;
    for (int a = 0; a < 10; ++a) {
        for (int b = 0; b < 10; ++b) {
            // A mutual pair is met from both sides and adds 2 to `mutual`; a one-sided one adds 1
            // to `oneSided`. Only being above zero matters below.
            if (a == b || !InRow(w.allies, a, b))
                continue;
            (InRow(w.allies, b, a) ? mutual : oneSided) += 1;
        }
    }
    EXPECT_GT(mutual, 0);
    EXPECT_GT(oneSided, 0);
    // The ten players are 0 to 9, so the bits from 10 up belong to nobody and must be clear in all
    // 100 rows. The last, 111, is bit 7 of byte 13.
    for (int n = 10; n < 112; ++n) {
        for (int p = 0; p < 100; ++p) EXPECT_FALSE(InRow(w.allies, p, n));
    }

    ASSERT_EQ(w.spies.size(), 6u);
    std::set<int> masters;
    int onCallers = 0;
    for (const SpyRecord& spy : w.spies) {
        // Player 3 is the caller of this world, and none of the spies made with it may be the
        // caller's own.
        EXPECT_NE(spy.Owner, 3);
        EXPECT_LT(spy.Owner, 10);
        // insert gives false for an owner already in the set. One spy each and none for the caller
        // means ten players allow nine at most.
        EXPECT_TRUE(masters.insert(spy.Owner).second) << "two spies of " << int(spy.Owner);
        EXPECT_GE(spy.Skill, 1);
        EXPECT_LE(spy.Skill, 100);
        EXPECT_FALSE(spy.Codename.empty());
        ASSERT_LT(spy.Location, 100);
        ASSERT_LT(spy.Destination, 100);
        // Arrival tick 0 marks a spy that is in place, so both planets must be the same. Any other
        // value is still to come and must lie after the world's tick, 50.
        if (spy.ArrivalTick == 0) {
            EXPECT_EQ(spy.Location, spy.Destination);
            if (w.planets[spy.Location].Owner == 3)
                ++onCallers;
        } else {
            EXPECT_GT(spy.ArrivalTick, 50);
        }
    }
    EXPECT_GE(onCallers, 2);  // something for a sweep to find
}

TEST(ZevurWorld, BadOptionsWriteNothingAndSayWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--bogus", "1"}, "unknown option --bogus"},
        {{"--players", "0"}, "--players"},
        {{"--players", "8", "--player", "8"}, "--player"},
        {{"--players", "4", "--spies", "4"}, "--spies"},
        {{"--money", "lots"}, "--money"},
        {{"--node", "256"}, "--node"},
        {{"--tick", "99999999999"}, "--tick"},
        {{"--name", std::string(37, 'x')}, "--name"},
        {{"--name", ""}, "--name"},
        {{"--map", "../ESCAPE"}, "--map"},
        {{"--seed"}, "needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        TempDir base;
        // The directory is named but not made, so that its mere existence afterwards would show
        // that the tool had begun to write.
        std::string target = base / "world";
        std::vector<std::string> args = {target};
        // The case's words go last, so that in the --seed case nothing follows the option that
        // could be taken for its value.
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(RunWorld(args, &out), 2);
        // Most cases ask only for the option's name in the message, which leaves the wording free
        // to change.
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(target));
    }
    std::string out;
    EXPECT_EQ(RunWorld({}, &out), 2);
    EXPECT_NE(out.find("no directory"), std::string::npos);
    // Asking for help is no error: the exit code is 0, and the run needs no directory.
    EXPECT_EQ(RunWorld({"--help"}, &out), 0);
    EXPECT_NE(out.find("usage: zevur-world DIR"), std::string::npos);
    EXPECT_NE(out.find("--spies"), std::string::npos);
}

}  // namespace
}  // namespace tooltest
