// The Hire command: a player without a spy pays 500 DTs, picks one of his
// own planets as the spy's starting point and names him (or lets the Guild
// pick one of its codenames).
#include <cstdint>
#include <string>
#include <string_view>

#include "call/Call.h"
#include "call/DoorState.h"
#include "call/LineEditor.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "gamedata/Map.h"
#include "os/Random.h"
#include "spy/Codenames.h"
#include "spy/Commands.h"
#include "spy/Game.h"
#include "spy/SpyRecords.h"

namespace {

constexpr int32_t kSpyPrice = 500;
constexpr uint8_t kCodenameLength = 12;
constexpr uint8_t kCapitalisedWords = 2;  // input kind: first letter of each word upper case
constexpr size_t kListColumnWidth = 20;

// The player's planets, 20 columns each, four to a line of the terminal.
void ListOwnPlanets(Call& call, const GameInfoRecord& info) {
    PlanetTable planets;  // one read of PLANETS.KR for the whole list
    for (int n = 0; n < kPlanetCount; ++n) {
        if (planets.Planet(static_cast<uint8_t>(n)).Owner != info.PlayerNumber)
            continue;
        std::string entry = LocationName(info, static_cast<uint8_t>(n)).substr(0, kListColumnWidth);
        entry.resize(kListColumnWidth, ' ');
        DoorWrite(call, entry);
    }
    DoorWriteLn(call, "");
}

}  // namespace

void HireSpy(Call& call, Game& game) {
    if (game.hasSpy) {
        DoorWriteLn(call, "~BYou already have a spy!");
        return;
    }
    if (game.info.Money < kSpyPrice) {
        DoorWriteLn(call, "~BSorry, but you need 500 DTs to hire the services of a Spy...");
        return;
    }
    ListOwnPlanets(call, game.info);

    DoorWrite(call, "~CWhere would you like him to start out: ~K");
    const uint8_t start = ReadPlanetCode(call, game.info);
    if (call.term.MustLeave || start == 255)
        return;
    ReadPlanet(start, game.planet);
    if (game.planet.Owner != game.info.PlayerNumber) {
        DoorWriteLn(call, "~BSorry, but you must start on a planet you own...");
        return;
    }

    DoorWriteLn(call,
                "~JNow for the important part... ~KWhat is his Codename (Press ~(ENTER~) ~Kfor a");
    DoorWrite(call, "random Codename): ~L");
    std::string codename = DoorInputLine(call, kCodenameLength, kCapitalisedWords);
    if (call.term.MustLeave)
        return;
    if (codename.empty())
        codename = std::string(kRandomCodenames[game.random.Below(30)]);

    SpyRecord& spy = game.mySpy;
    spy = SpyRecord{};
    spy.Codename = codename;
    spy.Owner = game.info.PlayerNumber;
    spy.Skill = 1;
    spy.Location = start;
    spy.Destination = start;
    spy.ArrivalTick = 0;
    DoorWriteLn(call, "~C" + codename + "~K reporting for duty...");

    // Stored while hasSpy is still clear, so the record is appended (or the
    // file created). He is paid once he is stored: a hang-up during the wait
    // for the shared lock ends the call without him and without the charge.
    SaveMySpy(game);
    game.info.Money -= kSpyPrice;
    game.hasSpy = true;
}
