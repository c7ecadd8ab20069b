// Moving a spy: the planet code entry, the trip in ticks, the skill, what is
// stored, and the refusals.
#include <sys/socket.h>

#include <string>

#include "call/Call.h"
#include "call/DoorState.h"
#include "call/TermState.h"
#include "gamedata/GameInfo.h"
#include "gamedata/Map.h"
#include "os/Files.h"
#include "spy/Commands.h"
#include "spy/SpyRecords.h"
#include "tests/support/MenuWorld.h"

namespace menutest {
namespace {

// Runs MoveSpy and ReadPlanetCode for a scripted caller and checks what he receives, the spy held
// in game and the record on disk. PlaceSpy puts one spy into both places, Send queues the keys
// before the call that reads them, and Received is read afterwards. Stored and LastLine pick the
// record and the closing message out of the results. Expected arrivals count from tick 10 unless a
// test sets another tick.
class MoveTest : public CallerTest {
  protected:
    // A nonzero arrival makes him a traveller to the given destination; with arrival 0 that
    // argument is ignored and both planets are his location.
    void PlaceSpy(uint8_t location, uint8_t skill, int32_t arrival = 0, uint8_t destination = 0) {
        game.mySpy = SpyRecord{};
        game.mySpy.Codename = "Zoltar";
        game.mySpy.Owner = kCaller;
        game.mySpy.Skill = skill;
        game.mySpy.Location = location;
        game.mySpy.Destination = arrival != 0 ? destination : location;
        game.mySpy.ArrivalTick = arrival;
        // SaveMySpy adds a record while hasSpy is false but only overwrites an existing one while
        // it is true, so the flag goes up after the save.
        game.hasSpy = false;
        SaveMySpy(game);
        game.hasSpy = true;
    }
    // Holds only for a file of exactly one record; a leftover from an earlier PlaceSpy fails the
    // size check.
    SpyRecord Stored() {
        const std::string bytes = ReadFile(kSpyFileName);
        EXPECT_EQ(bytes.size(), kSpyRecordSize);
        return DecodeSpyRecord(reinterpret_cast<const uint8_t*>(bytes.data()));
    }
    // The last line the caller received.
    std::string LastLine(const std::string& out) {
        // Steps over the closing line break so that the search finds the one before it: in
        // "a\r\nb\r\n" end is 4, the break at 1 is found, and "b\r\n" comes back with its own
        // break.
        size_t end = out.size() >= 2 ? out.size() - 2 : 0;
        size_t start = out.rfind("\r\n", end == 0 ? 0 : end - 1);
        return start == std::string::npos ? out : out.substr(start + 2);
    }
};

// The eta is the 40 minutes left of the running hour plus one hour per tick, so 4 ticks give 4h
// 40m.
struct Trip {
    const char* keys;
    uint8_t destination;
    int32_t ticks;
    const char* eta;  // at 10:20 with ticks of 60 minutes
};

TEST_F(MoveTest, TripTakesHalfATickPerMapUnitRoundedUp) {
    // Distances 7 and 8 both come to 4 ticks, since 3.5 is rounded up.
    const Trip trips[] = {
        {"B3", kNextDoor, 1, "1h 40m"},   // distance 1
        {"b4", kSeven, 4, "4h 40m"},      // distance 7
        {"b5", kEight, 4, "4h 40m"},      // distance 8
        {"a5", kMinus20, 10, "10h 40m"},  // distance 20, column 0 of the window
    };
    for (const Trip& t : trips) {
        PlaceSpy(kHome, 5);
        Send(t.keys);
        MoveSpy(call, game);
        const std::string out = Received();
        EXPECT_EQ(LastLine(out),
                  RemoteLn("~F\"Zoltar\" will arrive at " + LocationName(game.info, t.destination) +
                           " in " + t.eta + "..."))
            << t.keys;
        EXPECT_EQ(game.mySpy.Destination, t.destination);
        EXPECT_EQ(game.mySpy.Location, kHome);
        EXPECT_EQ(game.mySpy.ArrivalTick, 10 + t.ticks);
        EXPECT_EQ(game.mySpy.Skill, 6);
        const SpyRecord stored = Stored();
        EXPECT_EQ(stored.Destination, t.destination);
        EXPECT_EQ(stored.ArrivalTick, 10 + t.ticks);
        EXPECT_EQ(stored.Skill, 6);
        // Without this the next PlaceSpy would append a second record and Stored would fail.
        EraseFile(kSpyFileName);
    }
}

// Arrival is the current tick plus the trip, here 0 + 0, and an arrival of 0 is also the mark of a
// spy at rest. That is why the second order below is accepted without placing him again.
TEST_F(MoveTest, DistanceZeroAtTickZeroLeavesHimNotTravelling) {
    game.info.CurrentTick = 0;
    PlaceSpy(kHome, 1);
    Send("B2");
    MoveSpy(call, game);
    EXPECT_EQ(LastLine(Received()), RemoteLn("~F\"Zoltar\" will arrive at Beta 2 in 40m..."));
    EXPECT_EQ(Stored().ArrivalTick, 0);
    EXPECT_EQ(Stored().Skill, 2);
    // At a later tick the same order counts as a trip until the next start.
    game.info.CurrentTick = 10;
    Send("B2");
    MoveSpy(call, game);
    EXPECT_EQ(Stored().ArrivalTick, 10);
    EXPECT_EQ(Stored().Skill, 3);
}

TEST_F(MoveTest, SkillStopsAtOneHundred) {
    PlaceSpy(kHome, 100);
    Send("B3");
    MoveSpy(call, game);
    EXPECT_EQ(Stored().Skill, 100);
}

// The window is not symmetric: 20 units to the left is still column 0, while 20 to the right is
// already off the map.
TEST_F(MoveTest, PlanetTwentyUnitsRightIsOutOfRangeAndNothingChanges) {
    PlaceSpy(kHome, 5);
    const std::string before = ReadFile(kSpyFileName);
    Send("B6");
    MoveSpy(call, game);
    EXPECT_EQ(LastLine(Received()),
              RemoteLn("~BSorry, but that planet is out of range.  Destination planet must be "
                       "on map."));
    EXPECT_EQ(ReadFile(kSpyFileName), before);
    EXPECT_FALSE(game.onMap[kPlus20]);
}

// The whole output is compared, so neither a map nor a planet prompt may appear before the
// refusal. Arrival 13 at tick 10 is 3 ticks away.
TEST_F(MoveTest, ATravellingSpyOnlyReportsWhereHeGoes) {
    PlaceSpy(kHome, 5, 13, kSeven);
    const std::string before = ReadFile(kSpyFileName);
    Send("B3");
    MoveSpy(call, game);
    EXPECT_EQ(Received(), RemoteLn("~BHe is already on-route to Beta 4, ETA: 3h 40m"));
    EXPECT_EQ(ReadFile(kSpyFileName), before);
}

TEST_F(MoveTest, NoSpyNoMap) {
    MoveSpy(call, game);
    EXPECT_EQ(Received(), RemoteLn("~BYou don't have a spy!  Try hiring one first!"));
}

// The letter gives the tens and the digit the ones, so d7 is 3 * 10 + 7 = 37; 255 stands for no
// planet.
struct CodeEntry {
    const char* keys;
    uint8_t result;
    std::string echo;
};

TEST_F(MoveTest, PlanetCodeEntryShowsTheSectorNameAndTakesItBack) {
    const std::string eraseGamma = "\b \b\b \b\b \b\b \b\b \b\b \b";  // "Gamma" and its blank
    // Backspace and Enter after a letter both wipe the sector name first. In the fifth entry x, k
    // and 1 are no sector letters and q is no digit, which leaves c5.
    const CodeEntry entries[] = {
        {"d7", 37, "Delta 7\r\n"},
        {"J9", 99, "Kappa 9\r\n"},
        {"A0", 0, "Alpha 0\r\n"},
        {"c\bB3", 13, "Gamma " + eraseGamma + "Beta 3\r\n"},
        {"xk1cq5", 25, "Gamma 5\r\n"},  // keys outside the sets are ignored
        {"c\r", 255, "Gamma " + eraseGamma + "Abort!\r\n"},
        {"\r", 255, "Abort!\r\n"},
    };
    for (const CodeEntry& e : entries) {
        Send(e.keys);
        EXPECT_EQ(ReadPlanetCode(call, game.info), e.result) << e.keys;
        EXPECT_EQ(Received(), e.echo) << e.keys;
    }
}

// The result is the same 255 as for an abort; only MustLeave tells the two apart.
TEST_F(MoveTest, PlanetCodeEntryGivesUpWhenTheCallerHangsUp) {
    Send("c");
    shutdown(peer, SHUT_WR);
    EXPECT_EQ(ReadPlanetCode(call, game.info), 255);
    EXPECT_TRUE(call.term.MustLeave);
}

}  // namespace
}  // namespace menutest
