// The spy records file: the record layout, finding and storing the caller's
// spy, the entry pass, and applying decisions taken on a snapshot.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "os/Files.h"
#include "os/Random.h"
#include "spy/Game.h"
#include "spy/SpyRecords.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"

namespace {

using spytest::Bytes;
using spytest::Spy;

using menutest::ReadFile;
using menutest::WriteFile;

std::string Message(uint8_t recipient, uint8_t other, uint8_t kind, int32_t data) {
    auto b = EncodeMessage(MessageStackEntry{recipient, other, kind, data});
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

uint32_t AfterDraws(uint32_t seed, int draws) {
    for (int i = 0; i < draws; ++i) seed = seed * 134775813u + 1u;
    return seed;
}

// A directory of its own with PLANETS.KR whose owners the test sets; the
// caller is player 7.
class SpyFileTest : public ::testing::Test {
  protected:
    static constexpr uint8_t kMe = 7;

    Game game;  // the caller's: his player, the tick, his spy

    void SetUp() override {
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        game.info.PlayerNumber = kMe;
        game.info.CurrentTick = 500;
        owners_.fill(255);
    }
    void TearDown() override { std::filesystem::current_path(oldCwd_); }

    void WritePlanets() {
        std::string planets(100 * kPlanetRecordSize, '\0');
        for (size_t n = 0; n < 100; ++n) {
            PlanetRecord r;
            r.Owner = owners_[n];
            EncodePlanet(r, reinterpret_cast<uint8_t*>(&planets[n * kPlanetRecordSize]));
        }
        WriteFile("PLANETS.KR", planets);
    }

    // The entry pass, always noticing, while another node hires `hired`
    // between the pass's first look and its commit; the tries it made.
    std::vector<int> PassWhileAnotherNodeHires(const SpyRecord& hired) {
        game.info.SecurityLevel = 40;  // always noticed
        std::vector<int> tries;
        UpdateSpiesOnEntry(game.spyFile, game.info, game.random, [&](int attempt) {
            tries.push_back(attempt);
            if (attempt != 1)
                return;
            Game other;  // another node's caller
            other.mySpy = hired;
            SaveMySpy(other);
        });
        return tries;
    }

    std::array<uint8_t, 100> owners_{};

  private:
    menutest::TempDir dir_;
    std::filesystem::path oldCwd_;
};

TEST(SpyRecordLayout, FieldsSitAtTheirOffsets) {
    SpyRecord spy = Spy("Nightjar", 42, 17, 3, 99, -2);
    auto b = EncodeSpyRecord(spy);
    ASSERT_EQ(b.size(), 21u);
    EXPECT_EQ(b[0], 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[1]), 8), "Nightjar");
    for (size_t i = 9; i <= 12; ++i) EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(b[13], 42);
    EXPECT_EQ(b[14], 17);
    EXPECT_EQ(b[15], 3);
    EXPECT_EQ(b[16], 99);
    EXPECT_EQ(b[17], 0xFE);
    EXPECT_EQ(b[18], 0xFF);
    EXPECT_EQ(b[19], 0xFF);
    EXPECT_EQ(b[20], 0xFF);

    SpyRecord back = DecodeSpyRecord(b.data());
    EXPECT_EQ(back.Codename, "Nightjar");
    EXPECT_EQ(back.Owner, 42);
    EXPECT_EQ(back.Skill, 17);
    EXPECT_EQ(back.Location, 3);
    EXPECT_EQ(back.Destination, 99);
    EXPECT_EQ(back.ArrivalTick, -2);
}

TEST(SpyRecordLayout, BytesBehindTheCodenameTravelWithAnUnchangedRecord) {
    uint8_t bytes[21] = {3, 'A', 'b', 'c', 'x', 'y', 'z',  1,    2,    3,   4,
                         5, 6,   9,   1,   2,   3,   0x10, 0x20, 0x30, 0x40};
    SpyRecord spy = DecodeSpyRecord(bytes);
    EXPECT_EQ(spy.Codename, "Abc");
    EXPECT_EQ(spy.ArrivalTick, 0x40302010);
    spy.Location = 77;  // a field change keeps the codename's slack
    auto out = EncodeSpyRecord(spy);
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(out[i], bytes[i]) << i;
    EXPECT_EQ(out[15], 77);

    // A length byte beyond the capacity reads as 12 characters.
    bytes[0] = 200;
    EXPECT_EQ(DecodeSpyRecord(bytes).Codename.size(), 12u);
}

TEST(SpyRecordLayout, NoticeOddsUseSignedSixteenBitsAndTheLowByte) {
    struct Case {
        uint8_t security, skill, odds;
    } cases[] = {{0, 1, 10}, {0, 100, 10},  {40, 1, 119},   {100, 1, 43}, {3, 0, 10},
                 {4, 1, 11}, {255, 0, 253}, {90, 100, 170}, {86, 2, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(NoticeOdds(c.security, c.skill), c.odds)
            << int(c.security) << " " << int(c.skill);
    }
}

TEST_F(SpyFileTest, WithoutAFileNothingIsFoundAndTheEntryPassCreatesNothing) {
    WritePlanets();
    EXPECT_FALSE(FindMySpy(game));
    EXPECT_FALSE(game.hasSpy);
    UpdateSpiesOnEntry(game.spyFile, game.info, game.random);
    EXPECT_FALSE(std::filesystem::exists(kSpyFileName));
    EXPECT_FALSE(std::filesystem::exists("MSGSTACK.KR"));
}

TEST_F(SpyFileTest, AnEmptyFileIsDeletedByTheEntryPass) {
    WritePlanets();
    WriteFile(kSpyFileName, "");
    UpdateSpiesOnEntry(game.spyFile, game.info, game.random);
    EXPECT_FALSE(std::filesystem::exists(kSpyFileName));
}

// One pass over every kind of record: arrivals, a spy still travelling, a
// fired record, a spy on the entering player's own planet and one on an
// unowned planet.
TEST_F(SpyFileTest, EntryPassLetsSpiesArriveTellsOwnersAndDropsFiredRecords) {
    owners_[10] = 5;
    owners_[11] = 6;
    owners_[12] = 8;
    owners_[13] = kMe;
    owners_[20] = 3;
    WritePlanets();
    game.info.SecurityLevel = 40;  // p = 120 - skill: always for these skills

    SpyRecord idle = Spy("Idle", 3, 1, 10, 10, 0);
    SpyRecord arrives = Spy("Arrives", 4, 2, 20, 11, 500);
    SpyRecord travels = Spy("Travels", 6, 3, 10, 12, 501);
    SpyRecord fired = Spy("", 255, 4, 12, 12, 0);
    SpyRecord mine = Spy("OnMine", 2, 5, 13, 13, 0);
    SpyRecord lonely = Spy("Lonely", 9, 6, 14, 14, 0);
    uint8_t slack[21];
    std::copy(travels.raw.begin(), travels.raw.end(), slack);
    slack[11] = 'q';  // not significant, but kept byte for byte
    travels = DecodeSpyRecord(slack);
    WriteFile(kSpyFileName, Bytes({idle, arrives, travels, fired, mine, lonely}));

    game.random.SetSeed(1234);
    UpdateSpiesOnEntry(game.spyFile, game.info, game.random);

    SpyRecord arrived = Spy("Arrives", 4, 2, 11, 11, 0);
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes({idle, arrived, travels, mine, lonely}));
    // Told: the owners of planets 10, 11 and 12 (the fired record still
    // counts); nobody for the caller's own planet or the unowned one.
    EXPECT_EQ(ReadFile("MSGSTACK.KR"), Message(5, 0, MsgSpySighted, 0) +
                                           Message(6, 0, MsgSpySighted, 0) +
                                           Message(8, 0, MsgSpySighted, 0));
    // One draw each for idle, arrives, fired and lonely; none for the spy on
    // the caller's planet and none for the one still travelling.
    EXPECT_EQ(game.random.Seed(), AfterDraws(1234, 4));
    EXPECT_EQ(game.spyFile.entrySightings, 3);
    EXPECT_FALSE(std::filesystem::exists(kSpyTempFileName));
}

// The pass over a file of many chunks gives, record for record, what the
// pass does to one record after the other: the same file, the same messages
// in the same order, the same draws.
TEST_F(SpyFileTest, AFileOfManyChunksPassesAsOneRecordAfterTheOther) {
    for (size_t n = 0; n < 100; ++n)
        owners_[n] = n % 4 == 0 ? kNobody : static_cast<uint8_t>(n % 9);
    WritePlanets();
    game.info.SecurityLevel = 12;
    std::vector<SpyRecord> records;
    for (int i = 0; i < 7500; ++i) {
        const auto at = static_cast<uint8_t>(i * 7 % 100);
        // Now and then a trip to the Shipyards or to nowhere: no planet, no owner.
        const auto to = static_cast<uint8_t>(i % 50 == 1 ? 100 : i % 50 == 2 ? 255 : i * 13 % 100);
        const auto owner = static_cast<uint8_t>(i % 11 == 0 ? 255 : i % 97);
        const int32_t arrival = i % 3 == 0 ? 490 + i % 20 : 0;  // some arrive, some travel on
        records.push_back(Spy("S" + std::to_string(i), owner, static_cast<uint8_t>(1 + i % 100), at,
                              arrival == 0 ? at : to, arrival));
    }
    WriteFile(kSpyFileName, Bytes(records));

    // What the pass must come to, one record at a time.
    RandomSource model(99);
    std::vector<SpyRecord> kept;
    std::string messages;
    for (SpyRecord r : records) {
        if (r.ArrivalTick <= game.info.CurrentTick) {
            r.ArrivalTick = 0;
            r.Location = r.Destination;
            const uint8_t owner = r.Location < 100 ? owners_[r.Location] : kNobody;
            if (owner != kMe && model.Chance(NoticeOdds(game.info.SecurityLevel, r.Skill)) &&
                owner != kNobody) {
                messages += Message(owner, 0, MsgSpySighted, 0);
            }
        }
        if (r.Owner != 255)
            kept.push_back(r);
    }
    game.random.SetSeed(99);
    UpdateSpiesOnEntry(game.spyFile, game.info, game.random);
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes(kept));
    EXPECT_EQ(ReadFile("MSGSTACK.KR"), messages);
    EXPECT_EQ(game.random.Seed(), model.Seed());
    EXPECT_FALSE(std::filesystem::exists(kSpyTempFileName));
}

// Records that the pass leaves as they are: the file is not written at all
// (the same file stays), however many there are; when the first change comes
// late, everything before it is carried over byte for byte.
TEST_F(SpyFileTest, APassThatChangesNothingWritesNothingAndALateChangeKeepsTheFront) {
    owners_[40] = 3;
    WritePlanets();
    std::vector<SpyRecord> records;
    for (int i = 0; i < 5000; ++i) {
        records.push_back(Spy("Still" + std::to_string(i), static_cast<uint8_t>(1 + i % 50), 1,
                              static_cast<uint8_t>(i % 100)));
    }
    records[1].raw[12] = 'z';  // behind the codename: not significant, but kept
    records.push_back(Spy("Later", 4, 1, 10, 40, 900));  // travels on
    WriteFile(kSpyFileName, Bytes(records));
    struct stat before {};
    ASSERT_EQ(stat(kSpyFileName, &before), 0);
    UpdateSpiesOnEntry(game.spyFile, game.info, game.random);
    struct stat after {};
    ASSERT_EQ(stat(kSpyFileName, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes(records));

    records[4000] = Spy("Arrives", 2, 1, 10, 40, 500);
    WriteFile(kSpyFileName, Bytes(records));
    UpdateSpiesOnEntry(game.spyFile, game.info, game.random);
    std::vector<SpyRecord> expected = records;
    expected[4000] = Spy("Arrives", 2, 1, 40, 40, 0);
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes(expected));
}

// The menu's first look for the caller's spy takes what the entry pass saw,
// unless the file changed since (another node's pass, for instance).
TEST_F(SpyFileTest, TheFirstFindAfterThePassSeesWhatAnotherNodeChanged) {
    WritePlanets();
    const SpyRecord mine = Spy("Mine", kMe, 3, 20);
    const SpyRecord other = Spy("Other", 2, 3, 21);
    WriteFile(kSpyFileName, Bytes({other, mine, Spy("", 255, 1, 22)}));
    UpdateSpiesOnEntry(game.spyFile, game.info, game.random);
    ASSERT_TRUE(FindMySpy(game));
    EXPECT_EQ(game.mySpy.Codename, "Mine");

    // Caught on another node between the pass and the menu: a file of its
    // own renamed into place, as every pass leaves it.
    UpdateSpiesOnEntry(game.spyFile, game.info, game.random);
    WriteFile("OTHER.TMP", Bytes({other}));
    std::filesystem::rename("OTHER.TMP", kSpyFileName);
    EXPECT_FALSE(FindMySpy(game));

    WriteFile(kSpyFileName, Bytes({other, mine}));
    UpdateSpiesOnEntry(game.spyFile, game.info, game.random);
    game.info.PlayerNumber = 2;  // another caller on the same node state
    ASSERT_TRUE(FindMySpy(game));
    EXPECT_EQ(game.mySpy.Codename, "Other");
}

// A look gone stale before its commit (the caller's spy hired on another
// node meanwhile) is decided again: the version that stood is the one the
// memo keeps for the menu's first look, and its sightings are posted and
// counted once.
TEST_F(SpyFileTest, AStaleLookIsDecidedAgainAndItsSightingsCountOnce) {
    owners_[30] = 5;
    WritePlanets();
    const SpyRecord arrives = Spy("Arrives", 3, 1, 20, 30, 400);
    const SpyRecord hired = Spy("Hired", kMe, 2, 13, 13, 0);
    WriteFile(kSpyFileName, Bytes({arrives}));
    EXPECT_EQ(PassWhileAnotherNodeHires(hired), (std::vector<int>{1, 2}));
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes({Spy("Arrives", 3, 1, 30, 30, 0), hired}));
    EXPECT_EQ(ReadFile("MSGSTACK.KR"), Message(5, 0, MsgSpySighted, 0));
    EXPECT_EQ(game.spyFile.entrySightings, 1);
    ASSERT_TRUE(game.spyFile.afterEntry.valid);
    EXPECT_TRUE(game.spyFile.afterEntry.has);
    ASSERT_TRUE(FindMySpy(game));
    EXPECT_EQ(game.mySpy.Codename, "Hired");
    EXPECT_FALSE(game.spyFile.afterEntry.valid);  // the first look uses it up
}

// A look with only sightings to post, gone stale before its commit (another
// node appends a spy meanwhile): the sightings are posted once as the look
// decided them, with no second try, and the file keeps every record. The
// menu's first look reads the file, which the pass no longer knows.
TEST_F(SpyFileTest, ALookWithOnlySightingsIsPostedAsDecidedThoughTheFileGrewMeanwhile) {
    owners_[30] = 5;
    WritePlanets();
    const SpyRecord watcher = Spy("Watcher", 3, 1, 30, 30, 0);
    const SpyRecord hired = Spy("Hired", kMe, 2, 13, 13, 0);
    WriteFile(kSpyFileName, Bytes({watcher}));
    // The other node's caller is of the same player.
    EXPECT_EQ(PassWhileAnotherNodeHires(hired), (std::vector<int>{1}));
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes({watcher, hired}));
    EXPECT_EQ(ReadFile("MSGSTACK.KR"), Message(5, 0, MsgSpySighted, 0));
    EXPECT_EQ(game.spyFile.entrySightings, 1);
    EXPECT_FALSE(game.spyFile.afterEntry.valid);
    ASSERT_TRUE(FindMySpy(game));
    EXPECT_EQ(game.mySpy.Codename, "Hired");
}

TEST_F(SpyFileTest, SightingOddsFollowSecurityAndSkill) {
    owners_[30] = 5;
    WritePlanets();
    // Draws from the seed 0 are 0, 3, 86, 20, 27.
    struct Case {
        uint8_t security, skill;
        int skip;  // draws used up before the pass
        bool told;
    } cases[] = {
        {0, 1, 0, true},     // p 10, draw 0
        {0, 1, 3, false},    // p 10, draw 20
        {0, 90, 1, true},    // p 10, draw 3
        {40, 1, 2, true},    // p 119, always
        {100, 1, 2, false},  // p 299 is passed as 43, draw 86
        {100, 1, 3, true},   // 43 against 20
    };
    for (const Case& c : cases) {
        std::filesystem::remove("MSGSTACK.KR");
        WriteFile(kSpyFileName, Bytes(Spy("Watcher", 3, c.skill, 30, 30, 0)));
        game.info.SecurityLevel = c.security;
        game.random.SetSeed(0);
        for (int i = 0; i < c.skip; ++i) game.random.Below(100);
        UpdateSpiesOnEntry(game.spyFile, game.info, game.random);
        EXPECT_EQ(std::filesystem::exists("MSGSTACK.KR"), c.told)
            << int(c.security) << "/" << int(c.skill) << "/" << c.skip;
    }
}

TEST_F(SpyFileTest, ThePlanetsOwnerEnteringIsNotToldOfSpiesOnHisPlanet) {
    owners_[30] = 5;
    WritePlanets();
    WriteFile(kSpyFileName, Bytes(Spy("Watcher", 3, 1, 30, 30, 0)));
    game.info.SecurityLevel = 40;
    game.info.PlayerNumber = 5;
    UpdateSpiesOnEntry(game.spyFile, game.info, game.random);
    EXPECT_FALSE(std::filesystem::exists("MSGSTACK.KR"));
    game.info.PlayerNumber = 7;
    UpdateSpiesOnEntry(game.spyFile, game.info, game.random);
    EXPECT_EQ(ReadFile("MSGSTACK.KR"), Message(5, 0, MsgSpySighted, 0));
}

TEST_F(SpyFileTest, ATornFileStopsThePassAndStaysAsItWas) {
    WritePlanets();
    std::string torn = Bytes(Spy("One", 3, 1, 30, 30, 0)) + "x";
    WriteFile(kSpyFileName, torn);
    try {
        UpdateSpiesOnEntry(game.spyFile, game.info, game.random);
        FAIL() << "no run-time error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.code, kErrorReadPastEnd);
    }
    EXPECT_EQ(ReadFile(kSpyFileName), torn);
    // A snapshot refuses the torn file too (and gets the lock, so the
    // failed pass released it on the way out).
    EXPECT_THROW(ReadSpySnapshot(), RuntimeError);
}

TEST_F(SpyFileTest, SaveCreatesAppendsAndOverwritesInPlace) {
    WritePlanets();
    game.mySpy = Spy("First", kMe, 1, 13, 13, 0);
    SaveMySpy(game);  // no file yet
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes(game.mySpy));

    SpyRecord other = Spy("Other", 2, 9, 40, 40, 0);
    WriteFile(kSpyFileName, Bytes({other}) + "torn");
    game.mySpy = Spy("Second", kMe, 1, 13, 13, 0);
    SaveMySpy(game);  // no spy yet: appended behind the last whole record
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes({other, game.mySpy}));

    ASSERT_TRUE(FindMySpy(game));
    EXPECT_EQ(game.mySpy.Codename, "Second");
    game.mySpy.Location = 14;
    game.mySpy.Skill = 2;
    SaveMySpy(game);  // game.hasSpy: in place
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes({other, Spy("Second", kMe, 2, 14, 13, 0)}));
}

TEST_F(SpyFileTest, SaveWithTheRecordGoneWritesNothing) {
    WritePlanets();
    std::string before = Bytes({Spy("A", 1, 1, 1, 1, 0), Spy("B", 2, 2, 2, 2, 0)});
    WriteFile(kSpyFileName, before);
    game.mySpy = Spy("Mine", kMe, 5, 5, 5, 0);
    game.hasSpy = true;
    SaveMySpy(game);
    EXPECT_EQ(ReadFile(kSpyFileName), before);
}

TEST_F(SpyFileTest, FindTakesTheFirstRecordOfThePlayer) {
    WritePlanets();
    WriteFile(kSpyFileName, Bytes({Spy("A", 1, 1, 1, 1, 0), Spy("Mine", kMe, 3, 4, 5, 6),
                                   Spy("Later", kMe, 9, 9, 9, 0)}) +
                                "short");
    ASSERT_TRUE(FindMySpy(game));
    EXPECT_TRUE(game.hasSpy);
    EXPECT_EQ(game.mySpy.Codename, "Mine");
    EXPECT_EQ(game.mySpy.ArrivalTick, 6);
    game.info.PlayerNumber = 50;
    EXPECT_FALSE(FindMySpy(game));
    EXPECT_FALSE(game.hasSpy);
}

TEST_F(SpyFileTest, OverwritingThePlayersRecordNeedsTheFile) {
    game.mySpy = Spy("", 255, 1, 1, 1, 0);
    try {
        WriteOverPlayerSpyRecord(game.spyFile, game.info.PlayerNumber, game.mySpy);
        FAIL() << "no run-time error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.code, kErrorFileNotFound);
    }
    EXPECT_FALSE(std::filesystem::exists(kSpyFileName));
}

// Decisions taken on a snapshot reach only the records that are still as
// they were; what changed or appeared meanwhile stays as it is now.
TEST_F(SpyFileTest, DecisionsApplyOnlyToRecordsUnchangedSinceTheSnapshot) {
    SpyRecord a = Spy("A", 1, 1, 1, 1, 0);
    SpyRecord b = Spy("B", 2, 2, 2, 2, 0);
    SpyRecord c = Spy("C", 3, 3, 3, 3, 0);
    SpyRecord d = Spy("D", 4, 4, 4, 4, 0);
    WriteFile(kSpyFileName, Bytes({a, b, c, d}));
    std::vector<SpyRecord> snapshot = ReadSpySnapshot();
    ASSERT_EQ(snapshot.size(), 4u);

    std::vector<SpyRecord> wanted = snapshot;
    wanted[0].Owner = 255;  // caught and removed
    wanted[1].Owner = kMe;  // turned
    wanted[2].Owner = 255;  // caught, but moved on another node meanwhile
    wanted[3].Owner = 255;  // caught, but dropped by another node's pass

    // Meanwhile: C moved, D gone, E hired, a fired record left behind.
    SpyRecord movedC = Spy("C", 3, 4, 3, 9, 600);
    SpyRecord e = Spy("E", 5, 1, 5, 5, 0);
    SpyRecord fired = Spy("", 255, 1, 6, 6, 0);
    WriteFile(kSpyFileName, Bytes({a, b, movedC, e, fired}));

    std::vector<bool> applied = ApplySpyDecisions(game.spyFile, snapshot, wanted);
    EXPECT_EQ(applied, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes({Spy("B", kMe, 2, 2, 2, 0), movedC, e}));
}

TEST_F(SpyFileTest, ByteIdenticalRecordsAreMatchedInOrder) {
    SpyRecord twin = Spy("", 255, 1, 6, 6, 0);
    SpyRecord x = Spy("X", 2, 2, 2, 2, 0);
    WriteFile(kSpyFileName, Bytes({twin, x, twin}));
    std::vector<SpyRecord> snapshot = ReadSpySnapshot();
    std::vector<SpyRecord> wanted = snapshot;
    wanted[2].Owner = kMe;  // the second twin is turned
    std::vector<bool> applied = ApplySpyDecisions(game.spyFile, snapshot, wanted);
    EXPECT_EQ(applied, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes({x, Spy("", kMe, 1, 6, 6, 0)}));
}

TEST_F(SpyFileTest, DecisionsWithoutAFileChangeNothing) {
    SpyRecord a = Spy("A", 1, 1, 1, 1, 0);
    std::vector<bool> applied = ApplySpyDecisions(game.spyFile, {a}, {a});
    EXPECT_EQ(applied, std::vector<bool>{false});
    EXPECT_FALSE(std::filesystem::exists(kSpyFileName));
}

}  // namespace
