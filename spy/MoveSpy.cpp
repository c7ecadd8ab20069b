// The Move command: the map window around the spy, a destination chosen by
// its planet code, and the trip in game ticks (half a tick per map unit).
#include <cstdint>
#include <string>

#include "call/Call.h"
#include "call/DoorState.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "gamedata/GameInfo.h"
#include "gamedata/Map.h"
#include "spy/Commands.h"
#include "spy/Game.h"
#include "spy/SpyRecords.h"
#include "text/ShownText.h"

namespace {

constexpr uint8_t kMaxSkill = 100;

// Tick differences in the game's 32-bit arithmetic, wrapping instead of
// overflowing.
int32_t TickSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t TickAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

void MoveSpy(Call& call, Game& game) {
    const GameInfoRecord& info = game.info;
    SpyRecord& spy = game.mySpy;
    if (!game.hasSpy) {
        DoorWriteLn(call, "~BYou don't have a spy!  Try hiring one first!");
        return;
    }
    if (spy.ArrivalTick != 0) {
        DoorWriteLn(
            call,
            "~BHe is already on-route to " + LocationName(info, spy.Destination) + ", ETA: " +
                FormatEta(info, TickSub(spy.ArrivalTick, info.CurrentTick), call.clock.Now()));
        return;
    }
    ShowMapWindow(call, game, spy.Location);

    DoorWrite(call, "~C  Send him Where? ~L");
    const uint8_t target = ReadPlanetCode(call, info);
    if (call.term.MustLeave || target == 255)
        return;
    if (!game.onMap[target]) {
        DoorWriteLn(
            call, "~BSorry, but that planet is out of range.  Destination planet must be on map.");
        return;
    }

    // onMap is only set around a planet, so both numbers are planets here.
    spy.Destination = target;
    const int16_t distance = PlanetDistance(game.map, spy.Location, spy.Destination);
    const int32_t ticks = (distance + 1) / 2;  // half a tick per unit, a half rounded up
    spy.ArrivalTick = TickAdd(info.CurrentTick, ticks);
    if (spy.Skill < kMaxSkill)
        ++spy.Skill;
    SaveMySpy(game);

    DoorWriteLn(call,
                "~F\"" + ShownText(spy.Codename) + "\" will arrive at " +
                    LocationName(info, spy.Destination) + " in " +
                    FormatEta(info, TickSub(spy.ArrivalTick, info.CurrentTick), call.clock.Now()) +
                    "...");
}
