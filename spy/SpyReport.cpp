// The Report command: the spy's codename and skill and, while he stands on a
// planet, the planetary report of that planet as the host game left it.
#include <cstdint>
#include <string>

#include "call/Call.h"
#include "call/LineEditor.h"
#include "call/Output.h"
#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "gamedata/Map.h"
#include "spy/Commands.h"
#include "spy/Game.h"
#include "spy/SpyRecords.h"
#include "text/ShownText.h"
#include "text/TextFormat.h"

namespace {

constexpr uint8_t kNoPlanet = 100;  // the home world of nobody

// Dashes run up to column 32, then the title, then dashes again up to column 78, so the title sits
// inside one rule.
void WriteRuler(Call& call) {
    FillToColumn(call, 32, '-');
    DoorWrite(call, "Planetary Report");
    FillToColumn(call, 78, '-');
    DoorWriteLn(call, "");
}

// Reads into game.planet and game.player, so whatever an earlier command left in those two records
// is replaced.
void WritePlanetReport(Call& call, Game& game, uint8_t location) {
    const GameInfoRecord& info = game.info;
    PlanetRecord& planet = game.planet;
    PlayerRecord& player = game.player;
    DoorWriteLn(call, "~NLocation: ~L" + LocationName(info, location));
    ReadPlanet(location, planet);
    // An unowned planet has no player record to read, so only the two fields used below are filled
    // in; the rest of game.player keeps its earlier contents.
    if (planet.Owner == kNobody) {
        player.Name = info.NeutralName;
        // Without this, a Homeworld left from an earlier read could equal `location` and the
        // neutral planet would be announced as a home world.
        player.Homeworld = kNoPlanet;
    } else {
        ReadPlayer(planet.Owner, player);
    }
    DoorWriteLn(call, "~NOwner: ~L" + ShownText(player.Name));
    if (player.Homeworld == location)
        DoorWriteLn(call, "~JIt's his ~6HOMEWORLD!~7");
    DoorWriteLn(call, "~NShips: ~L" + NumToStr(planet.Ships));
    DoorWriteLn(call, "~NProduction: ~L" + NumToStr(planet.Production));
    // kNowhere marks that no forwarding is set, so it is tested before ForwardTo is used as a
    // location; Leaving is shown only with a destination.
    if (planet.ForwardTo == kNowhere)
        DoorWriteLn(call, "~NForward To: ~LNowhere!");
    else
        DoorWriteLn(call, "~NForward To: ~L" + LocationName(info, planet.ForwardTo) +
                              "    ~NLeaving: ~L" + NumToStr(planet.Leaving) + " Ships");
    DoorWriteLn(call, "~NPlanet Happiness: ~L" + NumToStr(planet.Happiness));
}

}  // namespace

void SpyReport(Call& call, Game& game) {
    const GameInfoRecord& info = game.info;
    const SpyRecord& spy = game.mySpy;
    if (!game.hasSpy) {
        DoorWriteLn(call, "~BYou don't have a spy!  Try hiring one first!");
        return;
    }
    DoorWriteLn(call, "~NName: ~L\"" + ShownText(spy.Codename) + "\"        ~NSkill: ~L" +
                          NumToStr(spy.Skill));
    DoorWriteLn(call, "");
    WriteRuler(call);
    // A nonzero ArrivalTick means he is still travelling from Location to Destination; 0 means he
    // stands on Location.
    if (spy.ArrivalTick != 0) {
        // Subtracting as unsigned wraps where signed arithmetic could overflow, and the cast back
        // restores the sign: arrival 1500 at tick 1480 gives 20, arrival 1480 at tick 1500 gives
        // -20.
        const int32_t left = static_cast<int32_t>(static_cast<uint32_t>(spy.ArrivalTick) -
                                                  static_cast<uint32_t>(info.CurrentTick));
        DoorWriteLn(call, "~NLocation: ~LBetween " + LocationName(info, spy.Location) + " and " +
                              LocationName(info, spy.Destination) + "   ~NETA: ~L" +
                              FormatEta(info, left, call.clock.Now()));
        DoorWriteLn(call, "");
        DoorWriteLn(call, "~J Since he is not on a planet, planetary report is unavailable...");
        return;
    }
    WritePlanetReport(call, game, spy.Location);
}
