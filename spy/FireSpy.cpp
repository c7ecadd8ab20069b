// The Fire command: after a confirmation the caller's spy record is marked
// as dropped, so that he may hire again; the next rewrite pass removes it.
#include "call/Call.h"
#include "call/LineEditor.h"
#include "call/Output.h"
#include "os/Random.h"
#include "spy/Commands.h"
#include "spy/Game.h"
#include "spy/SpyRecords.h"

void FireSpy(Call& call, Game& game) {
    if (!game.hasSpy) {
        DoorWriteLn(call, "~BYou don't have a spy!  Try hiring one first!");
        return;
    }
    DoorWrite(call, "~JAre you ~6ABSOLUTELY SURE~7~J you want to FIRE him???");
    if (!DoorYesNo(call))
        return;

    game.mySpy.Codename.clear();
    game.mySpy.Owner = 255;
    // When another node's pass has removed the record already, nothing is
    // written and hasSpy stays as it was.
    if (WriteOverPlayerSpyRecord(game.spyFile, game.info.PlayerNumber, game.mySpy))
        game.hasSpy = false;

    DoorWriteLn(call, "~GOk... He's toast...");
    if (game.random.Chance(50))
        DoorWriteLn(call, "~CBut he says you haven't seen the last of him!");
}
