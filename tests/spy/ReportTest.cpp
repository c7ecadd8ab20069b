// The spy report: codename and skill, the ruler, and the planetary report of
// an unowned planet, a home world forwarding to the Shipyards, or the trip.
#include <string>

#include "gamedata/GameInfo.h"
#include "spy/Commands.h"
#include "spy/SpyRecords.h"
#include "tests/support/GoldenFiles.h"
#include "tests/support/MenuWorld.h"

namespace menutest {
namespace {

// Compares the full text of SpyReport for a spy at rest, on the way or missing. SpyAt fills only
// game.mySpy and hasSpy and writes no spy file, so the report has to come from the spy in memory.
// The planet lines come from the sample world behind the fixture, and most tests put the shared
// head in front of the lines they expect.
const std::string kRuler =
    std::string(31, '-') + "Planetary Report" + std::string(30, '-') + "\r\n";

class ReportTest : public GoldenCallerTest {
  protected:
    // As in the move tests, a nonzero arrival alone makes him a traveller; otherwise the
    // destination is set to his location.
    void SpyAt(uint8_t location, int32_t arrival = 0, uint8_t destination = 0) {
        game.mySpy = SpyRecord{};
        game.mySpy.Codename = "Gold Hawk";
        game.mySpy.Owner = kCaller;
        game.mySpy.Skill = 42;
        game.mySpy.Location = location;
        game.mySpy.Destination = arrival != 0 ? destination : location;
        game.mySpy.ArrivalTick = arrival;
        game.hasSpy = true;
    }
    // Both a spy on a planet and one on the way get this head, ruler included.
    const std::string head =
        RemoteLn("~NName: ~L\"Gold Hawk\"        ~NSkill: ~L42") + "\r\n" + kRuler;
};

// A negative ship count is printed with its sign, and the line about a home world is left out
// altogether.
TEST_F(ReportTest, UnownedPlanetShowsTheNeutralOwnerAndNoHomeWorld) {
    SpyAt(kFarCorner);
    SpyReport(call, game);
    EXPECT_EQ(Received(), head + RemoteLn("~NLocation: ~LGamma 2") +
                              RemoteLn("~NOwner: ~LIndependents") + RemoteLn("~NShips: ~L-5") +
                              RemoteLn("~NProduction: ~L3") + RemoteLn("~NForward To: ~LNowhere!") +
                              RemoteLn("~NPlanet Happiness: ~L40"));
}

// The home world line stands between owner and ships, and a forwarding planet also names the ships
// leaving on the same line.
TEST_F(ReportTest, HomeWorldForwardingToTheShipyards) {
    SpyAt(kStrangerHome);
    SpyReport(call, game);
    EXPECT_EQ(Received(), head + RemoteLn("~NLocation: ~LGamma 1") +
                              RemoteLn("~NOwner: ~LGrim Vex") +
                              RemoteLn("~JIt's his ~6HOMEWORLD!~7") +
                              RemoteLn("~NShips: ~L123456") + RemoteLn("~NProduction: ~L17") +
                              RemoteLn("~NForward To: ~LShipyards    ~NLeaving: ~L25 Ships") +
                              RemoteLn("~NPlanet Happiness: ~L88"));
}

// Only these two adjoining lines are looked for; the wording stays "his" even when the ruler is
// the caller himself.
TEST_F(ReportTest, TheCallersOwnHomeWorldIsReportedToo) {
    SpyAt(kHome);
    SpyReport(call, game);
    const std::string out = Received();
    EXPECT_NE(out.find(RemoteLn("~NOwner: ~LDark Lord") + RemoteLn("~JIt's his ~6HOMEWORLD!~7")),
              std::string::npos)
        << out;
}

// Location still holds the planet he left, so the report names both ends of the trip. Arrival 13
// gives 3 whole ticks plus the 40 minutes left of the current one.
TEST_F(ReportTest, ATravellingSpyHasNoPlanetaryReport) {
    SpyAt(kHome, 13, kSeven);
    SpyReport(call, game);
    EXPECT_EQ(Received(),
              head + RemoteLn("~NLocation: ~LBetween Beta 2 and Beta 4   ~NETA: ~L3h 40m") +
                  "\r\n" +
                  RemoteLn("~J Since he is not on a planet, planetary report is unavailable..."));
}

// SpyAt is not called, so hasSpy is still false, and the refusal must be the entire output,
// without the head.
TEST_F(ReportTest, NoSpyNoReport) {
    SpyReport(call, game);
    EXPECT_EQ(Received(), RemoteLn("~BYou don't have a spy!  Try hiring one first!"));
}

}  // namespace
}  // namespace menutest
