// The Security Sweep command: foreign spies standing on the caller's planets
// are caught with odds set by his security level against their skill; their
// masters are told, torture may name them, and one may be turned for 100 DTs.
//
// The caller is asked questions in the middle of the sweep, and no lock may
// be held while he thinks. So the sweep decides on a snapshot of ZEVUR.DAT
// and then applies its decisions in one short locked rewrite to the records
// that are still exactly as they were; what other nodes added or changed in
// the meantime is kept as it is now. Catch messages are posted for the
// decisions that took effect.
#include <vector>

#include "door/DoorState.h"
#include "door/KeyInput.h"
#include "door/LineEditor.h"
#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "gamedata/Map.h"
#include "platform/Clock.h"
#include "platform/FileLock.h"
#include "platform/console/Console.h"
#include "spy/Commands.h"
#include "spy/SpyRecords.h"
#include "term/Comm.h"
#include "term/Output.h"
#include "term/TermState.h"
#include "util/FilesByName.h"
#include "util/Random.h"
#include "util/ShownText.h"

namespace {

constexpr int kPauseSteps = 250;
constexpr int kPauseStepMs = 10;
constexpr int32_t kTraitorPrice = 100;
constexpr uint8_t kPlayerCount = 100;  // players 0..99

// One show line of the sweep with its spinner.
void ShowCheck(const char* text) {
    DoorWrite(text);
    SweepPause();
    DoorWriteLn("");
}

// Whether record `spy` stands idle on one of the caller's planets.
bool StandsOnCallersPlanet(const SpyRecord& spy, PlanetTable& planets) {
    if (spy.ArrivalTick != 0)
        return false;
    if (spy.Owner == GameInfo.PlayerNumber)
        return false;
    if (spy.Location >= kPlanetCount)
        return false;  // nowhere or the Shipyards
    return planets.Planet(spy.Location).Owner == GameInfo.PlayerNumber;
}

void WriteTorture(const SpyRecord& spy) {
    DoorWrite("~JTorture reveals: ");
    int r = RandomBelow(100);
    // A record without a master (a fired spy) has nobody to name.
    if (r > spy.Skill / 2 + 50 && spy.Owner < kPlayerCount) {
        ReadPlayer(spy.Owner);
        DoorWriteLn(ShownText(CurrentPlayer.Name) + " sent him!");
    } else {
        DoorWriteLn("Nothing!");
    }
}

}  // namespace

void SweepPause() {
    for (int i = 0; i < kPauseSteps; ++i) {
        SpinnerStep();
        // Each turn of the spinner is seen on both sides before the wait.
        CommFlushOutput();
        ConsoleRefresh();
        ClockSleepMs(kPauseStepMs);
    }
}

void SecuritySweep() {
    DoorWriteLn("");
    bool caught = false;
    ShowCheck("~KChecking security records for spy activity...");
    ShowCheck("~LChecking immigration records for spy activity...");
    ShowCheck("~PChecking border records for spy activity...");

    if (FileExists(kSpyFileName) && FileSizeTotal(kSpyFileName) > 0) {
        // Only the spies on the caller's planets are kept: the decisions are
        // about them alone. PLANETS.KR is read once for the whole search.
        PlanetTable planets;
        std::vector<SpyRecord> snapshot = ReadSpySnapshot(
            [&](const SpyRecord& spy) { return StandsOnCallersPlanet(spy, planets); });
        std::vector<SpyRecord> wanted = snapshot;
        std::vector<bool> caughtHere(snapshot.size(), false);
        size_t turned = snapshot.size();  // none yet

        for (size_t i = 0; i < snapshot.size(); ++i) {
            const SpyRecord& spy = snapshot[i];
            if (TermState.MustLeave)
                break;
            RandomSeed = static_cast<uint32_t>(GameInfo.CurrentTick);
            if (!Chance(NoticeOdds(GameInfo.SecurityLevel, spy.Skill)))
                continue;

            caught = true;
            caughtHere[i] = true;
            DoorWriteLn("~NYou have caught a ~6SPY~7~N on " + LocationName(spy.Location));
            WriteTorture(spy);
            if (GameInfo.Money >= kTraitorPrice && !HasSpy && Chance(25)) {
                DoorWrite("~KHe is willing to turn traitor for 100 DTs... Go for it? (Y/N) ");
                if (DoorYesNo()) {
                    wanted[i].Owner = GameInfo.PlayerNumber;
                    HasSpy = true;
                    GameInfo.Money -= kTraitorPrice;
                    turned = i;
                }
            } else {
                wanted[i].Owner = 255;
            }
        }

        std::vector<bool> applied;
        try {
            applied = ApplySpyDecisions(snapshot, wanted);
        } catch (const LockWaitEnded&) {
            // The caller hung up while the door waited for the shared lock:
            // nothing was applied, so a turned spy is not paid for.
            if (turned < snapshot.size())
                GameInfo.Money += kTraitorPrice;
            throw;
        }
        for (size_t i = 0; i < snapshot.size(); ++i) {
            if (caughtHere[i] && applied[i]) {
                PostMessage(snapshot[i].Owner, GameInfo.PlayerNumber, MsgSpyCaught,
                            snapshot[i].Location);
            }
        }
        // A spy whose record changed on another node meanwhile was not turned:
        // the caller keeps his money.
        if (turned < snapshot.size() && !applied[turned])
            GameInfo.Money += kTraitorPrice;
    }

    if (!caught)
        DoorWriteLn("~O No suspicious activity found.");
    Randomize();
    FindMySpy();
}
