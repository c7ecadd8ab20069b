// zevur-spies run as a sysop runs it, on worlds made by zevur-world: the
// listing of a known file, the check of each problem, the repair (a door
// plays afterwards, ZEVUR.BAK holds the old bytes), the repair next to a
// door that is between two operations or inside one, and the files it
// refuses to touch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/FileLock.h"
#include "os/Files.h"
#include "spy/SpyRecords.h"
#include "tests/support/SpyFixtures.h"
#include "tests/tools/ToolProcess.h"

namespace tooltest {
namespace {

using spytest::Bytes;
using spytest::Spy;

// A world of six players made by zevur-world at tick 100; the players the
// records name get names the expected texts can spell out.
class SpiesTest : public ::testing::Test {
  protected:
    // Makes the world from a fixed seed and tick, so the expected texts can hold exact values.
    // Players 1 to 4 get known names; 0 and 5 keep the ones they were made with, as they serve as
    // callers of the doors and no expected text names them.
    void SetUp() override {
        ToolRun made =
            World({dir.path(), "--players", "6", "--tick", "100", "--seed", "3", "--port", "1"});
        // A fatal failure here makes gtest skip the test body, so no test runs on a half-made
        // world.
        ASSERT_EQ(made.code, 0) << made.err;
        SetPlayerName(dir.path(), 1, "Ada Quill");
        SetPlayerName(dir.path(), 2, "Br\216k Omen");  // CP437 8E is an A with dots
        SetPlayerName(dir.path(), 3, "Cora Vane");
        SetPlayerName(dir.path(), 4, "Duchess Marigold Ravensky");
    }
    std::string Dat() const { return ReadFile(dir / kSpyFileName); }
    void SetDat(const std::string& bytes) const { WriteFile(dir / kSpyFileName, bytes); }

    // gtest builds a new fixture for each test, so no test sees the files of another.
    TempDir dir;
};

// Six records of every kind: idle, travelling, due, dropped, stray, and a
// codename holding an escape byte that must reach no terminal as one.
std::vector<SpyRecord> KnownRecords() {
    // The arguments are codename, owner, skill and location, then destination and arrival tick.
    // Without the last two the spy stands still: the destination equals the location and the
    // arrival tick is 0. Owner 255 marks a dropped record, and 180 is stray because the world has
    // only six players.
    return {
        Spy("Nightjar", 1, 12, 23), Spy("Cipher", 2, 40, 5, 9, 103), Spy("", 255, 7, 47),
        Spy("Lost", 180, 1, 99),    Spy("Late", 3, 99, 60, 61, 100), Spy("X\033[2J", 4, 100, 0)};
}

TEST_F(SpiesTest, ListsAKnownFileAsATable) {
    SetDat(Bytes(KnownRecords()));
    ToolRun run = Spies({"--dir", dir.path()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Six records of 21 bytes make 126. The ETA is the arrival tick less the current one: 103 -
    // 100 gives 3 for Cipher, while 100 - 100 leaves Late due. Place 23 is shown as Draco 3: the
    // tens pick the group and the ones the number in it. The owner's name is cut at 21 characters,
    // and the escape byte appears as an arrow.
    EXPECT_EQ(run.out, "ZEVUR.DAT in " + dir.path() +
                           ": 126 bytes, 6 records; tick 100 (KR-INFO.1)\n"
                           "   #  Codename      Owner                      Stands at   Goes to     "
                           "  ETA  Skill  State\n"
                           "   1  Nightjar        1 Ada Quill              Draco 3     -           "
                           "    -     12  live\n"
                           "   2  Cipher          2 BrÄk Omen              Orion 5     Orion 9     "
                           "    3     40  live\n"
                           "   3                255                        Cygnus 7    -           "
                           "    -      7  dropped\n"
                           "   4  Lost          180                        Auriga 9    -           "
                           "    -      1  stray\n"
                           "   5  Late            3 Cora Vane              Hydra 0     Hydra 1     "
                           "  due     99  live\n"
                           "   6  X←[2J           4 Duchess Marigold Rave  Orion 0     -           "
                           "    -    100  live\n"
                           "Totals: 6 records: 4 live, 1 dropped, 1 stray; 2 travelling\n");
}

TEST_F(SpiesTest, ListsTheSameFileAsJson) {
    // Four extra bytes make 6 * 21 + 4 = 130 and must not disturb the six whole records before
    // them.
    SetDat(Bytes(KnownRecords()) + "torn");
    ToolRun run = Spies({"--dir", dir.path(), "--json"});
    // A listing reports the torn tail among its problems and still ends with 0; the exit code 1
    // belongs to the check and repair modes.
    EXPECT_EQ(run.code, 0) << run.err;
    // JSON keeps the owner's name whole where the table cuts it. A spy that stands still has a
    // null eta, while one that is due has 0, so a reader can tell the two apart.
    EXPECT_EQ(run.out,
              "{\n"
              "  \"directory\": \"" +
                  dir.path() +
                  "\",\n"
                  "  \"file\": \"ZEVUR.DAT\",\n"
                  "  \"size\": 130,\n"
                  "  \"gameInfo\": \"KR-INFO.1\",\n"
                  "  \"tick\": 100,\n"
                  "  \"records\": [\n"
                  "    {\"number\": 1, \"codename\": \"Nightjar\", \"owner\": 1, \"ownerName\": "
                  "\"Ada Quill\", \"location\": 23, \"locationName\": \"Draco 3\", "
                  "\"destination\": 23, \"destinationName\": \"Draco 3\", \"travelling\": false, "
                  "\"arrivalTick\": 0, \"eta\": null, \"skill\": 12, \"state\": \"live\"},\n"
                  "    {\"number\": 2, \"codename\": \"Cipher\", \"owner\": 2, \"ownerName\": "
                  "\"BrÄk Omen\", \"location\": 5, \"locationName\": \"Orion 5\", \"destination\": "
                  "9, \"destinationName\": \"Orion 9\", \"travelling\": true, \"arrivalTick\": "
                  "103, \"eta\": 3, \"skill\": 40, \"state\": \"live\"},\n"
                  "    {\"number\": 3, \"codename\": \"\", \"owner\": 255, \"ownerName\": \"\", "
                  "\"location\": 47, \"locationName\": \"Cygnus 7\", \"destination\": 47, "
                  "\"destinationName\": \"Cygnus 7\", \"travelling\": false, \"arrivalTick\": 0, "
                  "\"eta\": null, \"skill\": 7, \"state\": \"dropped\"},\n"
                  "    {\"number\": 4, \"codename\": \"Lost\", \"owner\": 180, \"ownerName\": "
                  "\"\", \"location\": 99, \"locationName\": \"Auriga 9\", \"destination\": 99, "
                  "\"destinationName\": \"Auriga 9\", \"travelling\": false, \"arrivalTick\": 0, "
                  "\"eta\": null, \"skill\": 1, \"state\": \"stray\"},\n"
                  "    {\"number\": 5, \"codename\": \"Late\", \"owner\": 3, \"ownerName\": \"Cora "
                  "Vane\", \"location\": 60, \"locationName\": \"Hydra 0\", \"destination\": 61, "
                  "\"destinationName\": \"Hydra 1\", \"travelling\": true, \"arrivalTick\": 100, "
                  "\"eta\": 0, \"skill\": 99, \"state\": \"live\"},\n"
                  "    {\"number\": 6, \"codename\": \"X←[2J\", \"owner\": 4, \"ownerName\": "
                  "\"Duchess Marigold Ravensky\", \"location\": 0, \"locationName\": \"Orion 0\", "
                  "\"destination\": 0, \"destinationName\": \"Orion 0\", \"travelling\": false, "
                  "\"arrivalTick\": 0, \"eta\": null, \"skill\": 100, \"state\": \"live\"}\n"
                  "  ],\n"
                  "  \"totals\": {\"records\": 6, \"live\": 4, \"dropped\": 1, \"stray\": 1, "
                  "\"travelling\": 2, \"tornBytes\": 4},\n"
                  "  \"problems\": [\"torn tail: 4 bytes after the last whole record (record 6); "
                  "the door stops with error 100\"]\n"
                  "}\n");
}

// Without a game info file places show by planet code and travel by the
// arrival tick; an empty file is listed as such.
TEST_F(SpiesTest, ListsWithoutGameInfoOrPlayerNamesAndAnEmptyFile) {
    fs::remove(dir / "KR-INFO.1");
    SetDat(Bytes({Spy("Cipher", 2, 40, 5, 9, 103)}));
    ToolRun run = Spies({"--dir", dir.path()});
    EXPECT_EQ(run.code, 0) << run.err;
    // Without a tick no ETA can be worked out, so the arrival tick itself appears as @103, and
    // places 5 and 9 appear as A5 and A9.
    EXPECT_EQ(run.out, "ZEVUR.DAT in " + dir.path() +
                           ": 21 bytes, 1 record\n"
                           "(no game info file: places by planet code, no current tick)\n"
                           "   #  Codename      Owner                      Stands at   Goes to     "
                           "  ETA  Skill  State\n"
                           "   1  Cipher          2 BrÄk Omen              A5          A9          "
                           " @103     40  live\n"
                           "Totals: 1 record: 1 live, 0 dropped, 0 stray; 1 travelling\n");
    // Nor player names without USERS.KR.
    fs::remove(dir / "USERS.KR");
    run = Spies({"--dir", dir.path()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out,
              "ZEVUR.DAT in " + dir.path() +
                  ": 21 bytes, 1 record\n"
                  "(no game info file: places by planet code, no current tick)\n"
                  "(no player names: USERS.KR: No such file or directory)\n"
                  "   #  Codename      Owner                      Stands at   Goes to       ETA  "
                  "Skill  State\n"
                  "   1  Cipher          2                        A5          A9           @103   "
                  "  40  live\n"
                  "Totals: 1 record: 1 live, 0 dropped, 0 stray; 1 travelling\n");
    // A game info file asked for by --node must be there.
    run = Spies({"--dir", dir.path(), "--node", "9"});
    // Without --node the same missing file cost just a note and exit 0; asked for by number it is
    // an error, and nothing is listed.
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zevur-spies: cannot read KR-INFO.9 in " + dir.path() +
                           ": No such file or directory\n");
    SetDat("");
    run = Spies({"--dir", dir.path()});
    EXPECT_EQ(run.code, 0) << run.err;
    // An empty file is valid. It has no rows, so the table's heading is left out and the totals
    // follow the notes directly.
    EXPECT_EQ(run.out, "ZEVUR.DAT in " + dir.path() +
                           ": 0 bytes, 0 records\n"
                           "(no game info file: places by planet code, no current tick)\n"
                           "(no player names: USERS.KR: No such file or directory)\n"
                           "Totals: 0 records: 0 live, 0 dropped, 0 stray; 0 travelling\n");
}

// --- --check: each problem on its own line ---------------------------------

struct CheckCase {
    const char* name;
    std::string bytes;
    int code;
    // The whole of standard output, compared exactly, so the order of the problem lines counts as
    // well.
    std::string out;
};

// gtest finds this overload through the argument's type and prints the case's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds a record whose length byte claims more than the field can hold. The tool must stay within
// the 12 places: the expected text shows the eight letters of Nightjar and four blanks, not 17
// characters.
std::string LongCodename() {
    std::string record = Bytes(Spy("Nightjar", 1, 12, 23));
    record[0] = 17;  // the length byte says 17 of a capacity of 12
    return record;
}

std::vector<CheckCase> CheckCases() {
    const std::string a = Bytes(Spy("Nightjar", 1, 12, 23));
    const std::string b = Bytes(Spy("Cipher", 2, 40, 5, 9, 103));
    const std::string c = Bytes(Spy("Late", 3, 99, 60));
    // Record numbers count from 1. Planet codes end at 99, so 100 and above are refused as places.
    // A record made without a destination has its location there too, so one bad location of 140
    // gives two lines. Dropped and stray records are no problem in themselves, even when they
    // outnumber the live ones. With several problems the torn tail comes first, then players with
    // too many live records, then bad fields.
    return {
        {"Sound", a + b + c, 0, "ZEVUR.DAT is sound: 3 records\n"},
        {"DroppedAndStrayRecordsAreSound",
         a + Bytes(Spy("", 255, 7, 47)) + Bytes(Spy("", 255, 7, 48)) +
             Bytes(Spy("Lost", 180, 1, 9)),
         0, "ZEVUR.DAT is sound: 4 records\n"},
        {"MostlyStrayRecordsAreSound",
         Bytes(Spy("Lost", 180, 1, 9)) + Bytes(Spy("Gone", 201, 3, 4)) + a, 0,
         "ZEVUR.DAT is sound: 3 records\n"},
        {"TornTail", a + b + c + "Ghost", 1,
         "torn tail: 5 bytes after the last whole record (record 3); the door stops with error "
         "100\n"},
        {"OnlyATornTail", "Gho", 1,
         "torn tail: 3 bytes after the last whole record (record 0); the door stops with error "
         "100\n"},
        {"TwoLiveRecordsOfOnePlayer", a + b + Bytes(Spy("Twin", 2, 3, 4)), 1,
         "player 2 (BrÄk Omen) has 2 live records: 2 and 3\n"},
        {"ThreeLiveRecordsOfOnePlayer",
         b + a + Bytes(Spy("Twin", 2, 3, 4)) + Bytes(Spy("", 255, 1, 1)) +
             Bytes(Spy("Trip", 2, 3, 4)),
         1, "player 2 (BrÄk Omen) has 3 live records: 1, 3 and 5\n"},
        {"LocationIsNoPlanet", a + Bytes(Spy("Cipher", 2, 40, 140)), 1,
         "record 2 \"Cipher\": location 140 is no planet\n"
         "record 2 \"Cipher\": destination 140 is no planet\n"},
        {"DestinationIsTheShipyards", a + Bytes(Spy("Cipher", 2, 40, 5, 100, 103)), 1,
         "record 2 \"Cipher\": destination 100 (the Shipyards) is no planet\n"},
        {"DroppedRecordNowhere", Bytes(Spy("", 255, 40, 255)) + a, 1,
         "record 1: location 255 (nowhere) is no planet\n"
         "record 1: destination 255 (nowhere) is no planet\n"},
        {"CodenameAbove12", b + LongCodename(), 1,
         "record 2 \"Nightjar    \": codename length 17 is above 12\n"},
        {"EveryProblemAtOnce", a + a + Bytes(Spy("Far", 3, 5, 7, 200, 101)) + "xy", 1,
         "torn tail: 2 bytes after the last whole record (record 3); the door stops with error "
         "100\n"
         "player 1 (Ada Quill) has 2 live records: 1 and 2\n"
         "record 3 \"Far\": destination 200 is no planet\n"},
    };
}

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class SpiesCheck : public SpiesTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SpiesCheck, NamesEveryProblemOnItsOwnLineAndChangesNothing) {
    const CheckCase& c = GetParam();
    SetDat(c.bytes);
    // Taken after the spy file is written, so that any later difference is the tool's doing.
    const auto before = Snapshot(dir.path());
    ToolRun run = Spies({"--dir", dir.path(), "--check"});
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    // Holds for the cases with problems too: the check neither mends the file nor leaves a backup
    // behind.
    EXPECT_EQ(Snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Files, SpiesCheck, ::testing::ValuesIn(CheckCases()),
                         [](const auto& row) { return std::string(row.param.name); });

// --- --repair ----------------------------------------------------------------

struct RepairCase {
    const char* name;
    std::string bytes;
    int code;
    std::string out;
    std::string repaired;  // ZEVUR.DAT afterwards
};

void PrintTo(const RepairCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<RepairCase> RepairCases() {
    std::string a = Bytes(Spy("Nightjar", 1, 12, 23));
    // Byte 0 is the length and Nightjar fills bytes 1 to 8, so byte 11 lies in the unused rest of
    // the field. A repair that decoded and rebuilt the records could lose this Z; copying them
    // byte for byte keeps it.
    a[11] = 'Z';  // behind the codename: not significant, kept as it is
    const std::string b = Bytes(Spy("Cipher", 2, 40, 5, 9, 103));
    const std::string c = Bytes(Spy("Late", 3, 99, 60));
    const std::string dropped = Bytes(Spy("", 255, 7, 47));
    const std::string stray = Bytes(Spy("Lost", 180, 1, 9));
    // Destination 200 is no planet. The repair keeps such a record and reports it, so this case
    // ends with 1 even though the tail is dropped.
    const std::string far = Bytes(Spy("Far", 3, 5, 7, 200, 101));
    // Messages use the record numbers of the old file: after record 2 is dropped, the next dropped
    // one is still called 4. Of a player's live records the first in the file stays, so Twin goes
    // and Cipher is kept. Sizes follow from 21 bytes a record, such as 84 for four and 42 for two.
    return {
        {"TornTail", a + b + c + "Gho", 0,
         "dropped the torn tail of 3 bytes after record 3\n"
         "ZEVUR.DAT: 3 records, 66 bytes -> 3 records, 63 bytes; the old file is in ZEVUR.BAK\n",
         a + b + c},
        {"DroppedRecords", a + dropped + b + dropped, 0,
         "dropped record 2: a fired or caught spy (owner 255)\n"
         "dropped record 4: a fired or caught spy (owner 255)\n"
         "ZEVUR.DAT: 4 records, 84 bytes -> 2 records, 42 bytes; the old file is in ZEVUR.BAK\n",
         a + b},
        {"SecondLiveRecordOfAPlayer", b + a + Bytes(Spy("Twin", 2, 3, 4)) + c, 0,
         "dropped record 3 \"Twin\": a second live record of player 2 (BrÄk Omen), record 1 is "
         "kept\n"
         "ZEVUR.DAT: 4 records, 84 bytes -> 3 records, 63 bytes; the old file is in ZEVUR.BAK\n",
         b + a + c},
        {"SoundFileWithAStrayRecord", a + stray + b, 0,
         "ZEVUR.DAT needs no repair: nothing changed\n", a + stray + b},
        // Without the dropped records the stray ones are most of the file:
        // still a spy file, listed and repaired again like any other.
        {"StrayRecordsAreMostOfWhatARepairKeeps",
         a + dropped + stray + dropped + Bytes(Spy("Gone", 201, 3, 4)), 0,
         "dropped record 2: a fired or caught spy (owner 255)\n"
         "dropped record 4: a fired or caught spy (owner 255)\n"
         "ZEVUR.DAT: 5 records, 105 bytes -> 3 records, 63 bytes; the old file is in ZEVUR.BAK\n",
         a + stray + Bytes(Spy("Gone", 201, 3, 4))},
        {"BadDestinationIsLeftToTheSysop", a + far + "xy", 1,
         "dropped the torn tail of 2 bytes after record 2\n"
         "ZEVUR.DAT: 2 records, 44 bytes -> 2 records, 42 bytes; the old file is in ZEVUR.BAK\n"
         "not mended: record 2 \"Far\": destination 200 is no planet\n",
         a + far},
    };
}

// In a shared sticky game directory another user made ZEVUR.BAK, 0666,
// before the door's user repairs: the new backup is like ZEVUR.DAT (its
// owner, group and mode), never like the file that held the name.
TEST_F(SpiesTest, ARepairsBackupIsLikeTheSpyFileNotThePlantedOne) {
    constexpr const char* kSetpriv = "/usr/bin/setpriv";
    // Giving files to other users takes root, and setpriv is what then runs the tool as one of
    // them.
    if (geteuid() != 0 || !fs::exists(kSetpriv))
        GTEST_SKIP() << "needs root and setpriv to play two users";
    constexpr uid_t kDoorUser = 64173;
    constexpr uid_t kOtherUser = 64174;
    const std::string torn = Bytes({Spy("Nightjar", 1, 12, 23)}) + "Gho";
    SetDat(torn);
    // Runs before ZEVUR.BAK exists, so the planted file keeps its other owner. lchown acts on a
    // link itself and not on its target.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        ASSERT_EQ(lchown(entry.path().c_str(), kDoorUser, kDoorUser), 0);
    // In a sticky directory a file can be renamed over or removed by its owner, the directory's
    // owner or root. Owning the directory is what lets the door's user replace the planted file.
    ASSERT_EQ(chown(dir.path().c_str(), kDoorUser, kDoorUser), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    // Unlike the planted file's 0666, so the mode of the new backup tells which file it was taken
    // from.
    ASSERT_EQ(chmod((dir / kSpyFileName).c_str(), 0640), 0);
    WriteFile(dir / "ZEVUR.BAK", "planted");
    ASSERT_EQ(chown((dir / "ZEVUR.BAK").c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chmod((dir / "ZEVUR.BAK").c_str(), 0666), 0);

    // Drops user, group and extra groups before the tool starts; run as root it would not meet the
    // limits of the door's user.
    ToolRun run = RunTool(
        kSetpriv, {"--reuid=" + std::to_string(kDoorUser), "--regid=" + std::to_string(kDoorUser),
                   "--clear-groups", std::string(ZEVUR_BUILD_DIR) + "/zevur-spies", "--dir",
                   dir.path(), "--repair"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(dir / "ZEVUR.BAK"), torn);
    struct stat bak {};
    // lstat looks at the name itself, so a symbolic link left in its place would fail the check
    // for a regular file.
    ASSERT_EQ(lstat((dir / "ZEVUR.BAK").c_str(), &bak), 0);
    EXPECT_TRUE(S_ISREG(bak.st_mode));
    EXPECT_EQ(bak.st_uid, kDoorUser);
    EXPECT_EQ(bak.st_gid, kDoorUser);
    EXPECT_EQ(bak.st_mode & 07777, 0640u);
    struct stat dat {};
    ASSERT_EQ(stat((dir / kSpyFileName).c_str(), &dat), 0);
    EXPECT_EQ(dat.st_mode & 07777, 0640u);
    EXPECT_EQ(dat.st_uid, kDoorUser);
}

// The flush of the directory after the repair's renames fails (strace
// fault injection): the repair stands, and the sysop reads which file a
// power loss may bring back.
TEST_F(SpiesTest, ARepairWhoseDirectoryIsNotFlushedSaysSo) {
    // strace injects the error into fsync calls on the directory's path alone, so the flushes of
    // the files themselves still succeed.
    constexpr const char* kStrace = "/usr/bin/strace";
    if (!fs::exists(kStrace))
        GTEST_SKIP() << "strace is not installed";
    const std::string torn = Bytes({Spy("Nightjar", 1, 12, 23)}) + "Gho";
    SetDat(torn);
    // The sanitizer build's leak checker cannot run under a tracer.
    ToolRun run = RunTool(
        kStrace, {"-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-P",
                  dir.path(), "-e", "trace=fsync", "-e", "inject=fsync:error=EIO",
                  std::string(ZEVUR_BUILD_DIR) + "/zevur-spies", "--dir", dir.path(), "--repair"});
    // By then the new files are in place, so a failed flush is a warning and not a failed repair.
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(Dat(), torn.substr(0, kSpyRecordSize));
    EXPECT_EQ(ReadFile(dir / "ZEVUR.BAK"), torn);
    // Backup and spy file are each put in place by a rename of their own, so a warning is due for
    // both.
    for (const char* name : {"ZEVUR.BAK", "ZEVUR.DAT"}) {
        EXPECT_NE(run.err.find(std::string("Warning: ") + name +
                               " is replaced, but the directory was not flushed to the disk "
                               "(sync the game directory: Input/output error): a power loss may "
                               "bring back the old " +
                               name + "\n"),
                  std::string::npos)
            << run.err;
    }
}

class SpiesRepair : public SpiesTest, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(SpiesRepair, KeepsTheWholeRecordsAndBacksUpTheOldFile) {
    const RepairCase& c = GetParam();
    SetDat(c.bytes);
    ToolRun run = Spies({"--dir", dir.path(), "--repair"});
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Dat(), c.repaired);
    // A backup belongs to a change: a repair that finds nothing to do must not create one.
    if (c.repaired != c.bytes) {
        EXPECT_EQ(ReadFile(dir / "ZEVUR.BAK"), c.bytes);
    } else {
        EXPECT_FALSE(fs::exists(dir / "ZEVUR.BAK"));
    }
    EXPECT_FALSE(fs::exists(dir / kSpyTempFileName));
    // A second repair finds nothing more to do.
    run = Spies({"--dir", dir.path(), "--repair"});
    // The same code as before: a bad destination that was left alone is still there and still
    // gives 1.
    EXPECT_EQ(run.code, c.code);
    // Only the beginning is compared, since lines about problems not mended may follow.
    EXPECT_EQ(run.out.rfind("ZEVUR.DAT needs no repair: nothing changed\n", 0), 0u) << run.out;
    EXPECT_EQ(Dat(), c.repaired);
}

INSTANTIATE_TEST_SUITE_P(Files, SpiesRepair, ::testing::ValuesIn(RepairCases()),
                         [](const auto& row) { return std::string(row.param.name); });

// Plays a hire as the caller of a door on `node`: the player has no spy yet
// and owns `planet`. `between` runs while the door waits for the codename,
// after its entry pass and its look for the caller's spy.
template <typename Between>
void HireThroughTheDoor(const std::string& dir, int node, int planet, const std::string& codename,
                        Between between) {
    DoorCall door(dir, node);
    // ASSERT needs a function that returns void, and when it fails it leaves this helper only; the
    // test that called it goes on.
    ASSERT_TRUE(door.ReadUntil(kMenuPrompt)) << door.Received();
    door.Send("H");
    ASSERT_TRUE(door.ReadUntil("start out: ")) << door.Received();
    door.Send(PlanetCode(planet));
    // This prompt shows that the door has done its entry pass and now waits for its caller.
    ASSERT_TRUE(door.ReadUntil("random Codename): ")) << door.Received();
    // Has to run before the codename is sent, since the hire is written after that answer.
    between();
    door.Send(codename + "\r");
    ASSERT_TRUE(door.ReadUntil("reporting for duty...")) << door.Received();
    // Waits for the menu to return, so the Q is sent to the menu and not to a screen still being
    // shown.
    ASSERT_TRUE(door.ReadUntil(kMenuPrompt)) << door.Received();
    door.Send("Q");
    EXPECT_EQ(door.Wait(), 0);
}

// Searches in file order and returns the first planet the player owns, or -1. The index serves as
// planet number, which is what the location of a hired spy is compared with.
int CallersPlanet(const std::string& dir, uint8_t player) {
    std::vector<PlanetRecord> planets = Planets(dir);
    for (size_t n = 0; n < planets.size(); ++n) {
        if (planets[n].Owner == player)
            return static_cast<int>(n);
    }
    return -1;
}

// Decodes whole records and stops where fewer than 21 bytes are left, so a torn tail is ignored:
// 66 bytes give three records.
std::vector<SpyRecord> Records(const std::string& bytes) {
    std::vector<SpyRecord> records;
    for (size_t at = 0; at + kSpyRecordSize <= bytes.size(); at += kSpyRecordSize)
        records.push_back(DecodeSpyRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
    return records;
}

TEST_F(SpiesTest, ATornFileStopsTheDoorUntilRepairedAndTheBackupHoldsTheOldBytes) {
    // Players 2 and 3 own these, so player 0, who calls in below, has no spy yet and may hire one.
    const std::string kept = Bytes({Spy("Cipher", 2, 40, 5), Spy("Late", 3, 99, 60)});
    const std::string torn = kept + "Ghost\0\0";
    SetDat(torn);
    {
        DoorCall door(dir.path(), 1);
        // The door ends by itself with the error number that the check names for a torn tail.
        EXPECT_EQ(door.Wait(), 100);
    }
    EXPECT_EQ(Dat(), torn);

    ToolRun run = Spies({"--dir", dir.path(), "--repair"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(ReadFile(dir / "ZEVUR.BAK"), torn);
    EXPECT_EQ(Dat(), kept);

    const int planet = CallersPlanet(dir.path(), 0);
    ASSERT_GE(planet, 0);
    HireThroughTheDoor(dir.path(), 1, planet, "Sly Fox", [] {});
    std::vector<SpyRecord> now = Records(Dat());
    ASSERT_EQ(now.size(), 3u);
    // The hire appends: the two repaired records keep their bytes and their order, and the new one
    // comes third.
    EXPECT_EQ(Dat().substr(0, kept.size()), kept);
    EXPECT_EQ(now[2].Codename, "Sly Fox");
    EXPECT_EQ(now[2].Owner, 0);
    EXPECT_EQ(now[2].Location, planet);
    EXPECT_EQ(ReadFile(dir / "ZEVUR.BAK"), torn);
}

// The door holds no lock while it waits for its caller: a repair made then
// is seen by the door's next operation, which loses nothing of it. The door
// runs on node 2, added to the world for player 5.
TEST_F(SpiesTest, ARepairWhileADoorIsBetweenTwoOperationsLosesNoRecord) {
    ASSERT_EQ(World({dir.path(), "--add-node", "2", "--player", "5"}).code, 0);
    const std::string b = Bytes(Spy("Cipher", 2, 40, 5));
    const std::string twin = Bytes(Spy("Twin", 2, 3, 4));
    // Arrives at tick 104, after the world's tick 100, so the spy is still travelling when the
    // door opens.
    const std::string c = Bytes(Spy("Late", 3, 99, 60, 61, 104));
    SetDat(b + twin + c);
    const int planet = CallersPlanet(dir.path(), 5);
    ASSERT_GE(planet, 0);
    ToolRun run;
    HireThroughTheDoor(dir.path(), 2, planet, "Sly Fox", [&] {
        run = Spies({"--dir", dir.path(), "--repair"});
    });
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("dropped record 2 \"Twin\""), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(dir / "ZEVUR.BAK"), b + twin + c);
    const std::string now = Dat();
    // Three records, less the dropped Twin, plus the hired spy make three again.
    ASSERT_EQ(now.size(), 3 * kSpyRecordSize);
    // A door that wrote back the records it read on entry would bring Twin back here.
    EXPECT_EQ(now.substr(0, 2 * kSpyRecordSize), b + c);
    SpyRecord hired = Records(now)[2];
    EXPECT_EQ(hired.Codename, "Sly Fox");
    EXPECT_EQ(hired.Owner, 5);
    EXPECT_EQ(hired.Location, planet);
}

// A door inside an operation holds the lock: the repair waits for it and then
// works on the file as the door left it.
TEST_F(SpiesTest, ARepairWaitsForADoorsOperationAndKeepsWhatItWrote) {
    const std::string b = Bytes(Spy("Cipher", 2, 40, 5));
    const std::string dropped = Bytes(Spy("", 255, 7, 47));
    SetDat(b + dropped);

    // O_CLOEXEC matters: a tool started with a copy of this descriptor would share the lock, and
    // closing it here would then not free it.
    int lock = open((dir / kSharedLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    // Start and length stay 0, which for a lock means from the beginning to the end of the file,
    // however far it grows.
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // An open file description lock conflicts with other descriptions of the same file, and it
    // goes when the last descriptor of this one is closed.
    ASSERT_EQ(fcntl(lock, F_OFD_SETLKW, &whole), 0);
    struct stat st;
    ASSERT_EQ(fstat(lock, &st), 0);

    ToolProcess repair("zevur-spies", {"--dir", dir.path(), "--repair"});
    // The repair is blocked on the lock once the kernel lists its request.
    const std::string waiting = ":" + std::to_string(st.st_ino) + " ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool blocked = false;
    // Ends early if the repair exits without blocking, and after 30 seconds at the latest; the
    // assertion below then fails with a reason.
    while (!blocked && repair.Running() && std::chrono::steady_clock::now() < deadline) {
        std::istringstream locks(ReadFile("/proc/locks"));
        for (std::string line; std::getline(locks, line);) {
            // The kernel marks a blocked request with an arrow. The colon before the inode and the
            // blank after it keep 123 from matching 1234 or 5123.
            if (line.find("->") != std::string::npos && line.find(waiting) != std::string::npos)
                blocked = true;
        }
        if (!blocked)
            usleep(2000);
    }
    ASSERT_TRUE(blocked) << "the repair never waited for the lock";
    EXPECT_EQ(Dat(), b + dropped);
    // The door's operation: a new spy appended while the repair waits.
    const std::string hired = Bytes(Spy("Sly Fox", 0, 1, 12));
    WriteFile(dir / kSpyFileName, b + dropped + hired);
    close(lock);

    ToolRun run = repair.Wait();
    EXPECT_EQ(run.code, 0) << run.err;
    // The hired spy is kept, which shows that the repair read the file after it got the lock and
    // not before.
    EXPECT_EQ(Dat(), b + hired);
    EXPECT_EQ(ReadFile(dir / "ZEVUR.BAK"), b + dropped + hired);
    // With the lock file there, the check reads under the lock, now free.
    run = Spies({"--dir", dir.path(), "--check"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "ZEVUR.DAT is sound: 2 records\n");
}

// --- files the tool refuses --------------------------------------------------

struct RefusalCase {
    const char* name;
    void (*prepare)(const std::string& dir);
    std::string says;  // the message names its cause
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// gtest asks for the cases before a fixture exists, so the directory is not known yet and the
// texts hold a placeholder that the test fills in.
std::vector<RefusalCase> RefusalCases() {
    // The world comes without a ZEVUR.DAT: the first case needs no preparation for that reason,
    // and copy_file would throw if the target were there.
    return {
        {"MissingFile", [](const std::string&) {},
         "no ZEVUR.DAT in <dir> (no spy has been hired there yet, or it is not the game "
         "directory)"},
        {"FileIsADirectory", [](const std::string& d) { fs::create_directory(d + "/ZEVUR.DAT"); },
         "cannot read ZEVUR.DAT in <dir>: Is a directory"},
        {"ForeignTextFile",
         [](const std::string& d) {
             // The text has 47 bytes, two records of 21 and a tail of 5, hence 2 of 2 records in
             // the message.
             WriteFile(d + "/ZEVUR.DAT", "Sysop's notes: back up the game every Sunday.\r\n");
         },
         "ZEVUR.DAT in <dir> is no spy file: 2 of 2 records make no sense as spies and it holds "
         "no zero byte; nothing changed"},
        {"ForeignCopyOfThePlanets",
         [](const std::string& d) { fs::copy_file(d + "/PLANETS.KR", d + "/ZEVUR.DAT"); },
         "ZEVUR.DAT in <dir> is no spy file: "},
    };
}

class SpiesRefusal : public SpiesTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SpiesRefusal, SaysWhyAndChangesNothingInAnyMode) {
    const RefusalCase& c = GetParam();
    c.prepare(dir.path());
    std::string says = c.says;
    // Each text must hold the placeholder: find would otherwise give npos and replace would throw.
    // The 5 is the placeholder's length.
    says.replace(says.find("<dir>"), 5, dir.path());
    for (const char* mode : {"", "--json", "--check", "--repair"}) {
        SCOPED_TRACE(mode);
        const auto before = Snapshot(dir.path());
        std::vector<std::string> args = {"--dir", dir.path()};
        if (*mode)
            args.push_back(mode);
        ToolRun run = Spies(args);
        EXPECT_EQ(run.code, 3);
        EXPECT_EQ(run.out, "");
        // rfind from position 0 is a test for the beginning; the planets case gives just the start
        // of its message.
        EXPECT_EQ(run.err.rfind("zevur-spies: " + says, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(Snapshot(dir.path()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SpiesRefusal, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SpiesTest, RefusesAMissingDirectoryAnUnreadableFileAndBadArguments) {
    ToolRun run = Spies({"--dir", dir / "nowhere", "--repair"});
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.err, "zevur-spies: cannot use " + (dir / "nowhere") +
                           " as the game directory: No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    SetDat(Bytes(Spy("Cipher", 2, 40, 5)) + "torn");
    if (geteuid() != 0) {  // root reads every file
        fs::permissions(dir / kSpyFileName, fs::perms::none);
        run = Spies({"--dir", dir.path(), "--repair"});
        EXPECT_EQ(run.code, 3);
        EXPECT_EQ(run.err,
                  "zevur-spies: cannot read ZEVUR.DAT in " + dir.path() + ": Permission denied\n");
        // Readable again, since the check of the contents further down reads it through Dat.
        fs::permissions(dir / kSpyFileName, fs::perms::owner_read | fs::perms::owner_write);
    }
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--check", "--repair"},
                                               {"--node", "256"},
                                               {"--node"},
                                               {"--bogus"},
                                               {"--dir", dir.path(), "extra"}}) {
        run = Spies(args);
        // 2 stands for a wrong command line, 3 for a directory or file the tool cannot use.
        EXPECT_EQ(run.code, 2) << args[0];
        EXPECT_EQ(run.err.rfind("zevur-spies: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("usage: zevur-spies"), std::string::npos);
    }
    EXPECT_EQ(Dat(), Bytes(Spy("Cipher", 2, 40, 5)) + "torn");
    EXPECT_FALSE(fs::exists(dir / "ZEVUR.BAK"));
    run = Spies({"--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out.rfind("usage: zevur-spies", 0), 0u);
}

// A game directory the tool may enter but not list: made so by the sysop
// (chmod 311, the tool run without root's right to read any directory), or
// a disk that fails the directory's open (EIO, injected with strace). Every
// mode ends with the cause and exit 3, never an abort, and changes nothing.
struct UnlistableCase {
    const char* name;
    bool unreadable;  // chmod 311, else an injected EIO
    const char* cause;
};

void PrintTo(const UnlistableCase& c, std::ostream* os) {
    *os << c.name;
}

class SpiesUnlistable : public SpiesTest, public ::testing::WithParamInterface<UnlistableCase> {};

TEST_P(SpiesUnlistable, EndsWithTheCauseAndExit3) {
    const UnlistableCase& c = GetParam();
    std::vector<std::string> prefix;
    if (c.unreadable) {
        // Root may read any directory whatever its mode. Taking the two capabilities out of the
        // bounding set keeps the started tool from having them, so mode 311 applies to it.
        if (geteuid() == 0) {
            if (!fs::exists("/usr/bin/setpriv"))
                GTEST_SKIP() << "setpriv is not installed";
            prefix = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"};
        }
    } else {
        // The injected error hits the first openat on the current directory's path and no later
        // one, and env hands the sanitizer option to the tool.
        if (!fs::exists("/usr/bin/strace"))
            GTEST_SKIP() << "strace is not installed";
        // The leak checker cannot run under a tracer.
        prefix = {"/usr/bin/strace",
                  "-f",
                  "-qq",
                  "-o",
                  "/dev/null",
                  "-P",
                  ".",
                  "-e",
                  "trace=openat",
                  "-e",
                  "inject=openat:error=EIO:when=1",
                  "/usr/bin/env",
                  "ASAN_OPTIONS=detect_leaks=0"};
    }
    // Torn on purpose: a repair that went ahead would have bytes to drop, and the comparison at
    // the end would show it.
    SetDat(Bytes(Spy("Cipher", 2, 40, 5)) + "torn");
    // Taken before the mode changes, because a snapshot has to list the directory.
    const std::string before = Snapshot(dir.path());
    // Mode 0311 leaves the owner write and search and the others search, with read for nobody:
    // files open by name, but the directory cannot be listed.
    if (c.unreadable)
        fs::permissions(dir.path(), static_cast<fs::perms>(0311));
    for (const std::vector<std::string>& mode :
         std::vector<std::vector<std::string>>{{}, {"--check"}, {"--json"}, {"--repair"}}) {
        std::vector<std::string> args = {"--dir", dir.path()};
        args.insert(args.end(), mode.begin(), mode.end());
        ToolRun run = RunTool("zevur-spies", args, prefix);
        const std::string shown = mode.empty() ? "listing" : mode[0];
        // What strace itself says on the way ("Requested path ...") is not the tool's.
        const std::string tracer = "/usr/bin/strace: ";
        while (run.err.rfind(tracer, 0) == 0) run.err.erase(0, run.err.find('\n') + 1);
        EXPECT_EQ(run.code, 3) << shown << ": " << run.err;
        // The whole text is compared, so the listing, the check and the JSON mode must give the
        // same words as the repair.
        EXPECT_EQ(run.err, "zevur-spies: cannot use the game directory " + dir.path() +
                               ": search " + dir.path() + ": " + c.cause + "; nothing changed\n")
            << shown;
        EXPECT_EQ(run.out, "") << shown;
    }
    // Gives back the right to list, which the snapshot below needs.
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(Snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Directories, SpiesUnlistable,
    ::testing::Values(UnlistableCase{"ModeWithoutRead", true, "Permission denied"},
                      UnlistableCase{"FailingDisk", false, "Input/output error"}),
    [](const ::testing::TestParamInfo<UnlistableCase>& row) { return row.param.name; });

}  // namespace
}  // namespace tooltest
