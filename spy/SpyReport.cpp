// The Report command: the spy's codename and skill and, while he stands on a
// planet, the planetary report of that planet as the host game left it.
#include <cstdint>
#include <string>

#include "call/LineEditor.h"
#include "call/Output.h"
#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "gamedata/Map.h"
#include "spy/Commands.h"
#include "spy/SpyRecords.h"
#include "text/ShownText.h"
#include "text/TextFormat.h"

namespace {

constexpr uint8_t kNoPlanet = 100;  // the home world of nobody

void WriteRuler() {
    FillToColumn(32, '-');
    DoorWrite("Planetary Report");
    FillToColumn(78, '-');
    DoorWriteLn("");
}

void WritePlanetReport(uint8_t location) {
    DoorWriteLn("~NLocation: ~L" + LocationName(location));
    ReadPlanet(location);
    if (CurrentPlanet.Owner == kNobody) {
        CurrentPlayer.Name = GameInfo.NeutralName;
        CurrentPlayer.Homeworld = kNoPlanet;
    } else {
        ReadPlayer(CurrentPlanet.Owner);
    }
    DoorWriteLn("~NOwner: ~L" + ShownText(CurrentPlayer.Name));
    if (CurrentPlayer.Homeworld == location)
        DoorWriteLn("~JIt's his ~6HOMEWORLD!~7");
    DoorWriteLn("~NShips: ~L" + NumToStr(CurrentPlanet.Ships));
    DoorWriteLn("~NProduction: ~L" + NumToStr(CurrentPlanet.Production));
    if (CurrentPlanet.ForwardTo == kNowhere)
        DoorWriteLn("~NForward To: ~LNowhere!");
    else
        DoorWriteLn("~NForward To: ~L" + LocationName(CurrentPlanet.ForwardTo) +
                    "    ~NLeaving: ~L" + NumToStr(CurrentPlanet.Leaving) + " Ships");
    DoorWriteLn("~NPlanet Happiness: ~L" + NumToStr(CurrentPlanet.Happiness));
}

}  // namespace

void SpyReport() {
    if (!HasSpy) {
        DoorWriteLn("~BYou don't have a spy!  Try hiring one first!");
        return;
    }
    DoorWriteLn("~NName: ~L\"" + ShownText(MySpy.Codename) + "\"        ~NSkill: ~L" +
                NumToStr(MySpy.Skill));
    DoorWriteLn("");
    WriteRuler();
    if (MySpy.ArrivalTick != 0) {
        const int32_t left = static_cast<int32_t>(static_cast<uint32_t>(MySpy.ArrivalTick) -
                                                  static_cast<uint32_t>(GameInfo.CurrentTick));
        DoorWriteLn("~NLocation: ~LBetween " + LocationName(MySpy.Location) + " and " +
                    LocationName(MySpy.Destination) + "   ~NETA: ~L" + FormatEta(left));
        DoorWriteLn("");
        DoorWriteLn("~J Since he is not on a planet, planetary report is unavailable...");
        return;
    }
    WritePlanetReport(MySpy.Location);
}
