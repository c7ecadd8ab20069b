// The Security Sweep command: foreign spies standing on the caller's planets
// are caught with odds set by his security level against their skill; their
// masters are told, torture may name them, and one may be turned for 100 DTs.
//
// The caller is asked questions in the middle of the sweep, and no lock may
// be held while he thinks. So the sweep decides on a snapshot of ZEVUR.DAT
// and then applies its decisions in one short locked rewrite to the records
// that are still exactly as they were; what other nodes added or changed in
// the meantime is kept as it is now. Catch messages are posted with the
// rewrite that applies their decisions, before it is renamed into place, and
// the caller reads of a catch only once it stands; an offer is applied, with
// its message, once he has answered it.
#include <cstdint>
#include <utility>
#include <vector>

#include "call/Call.h"
#include "call/CallWait.h"
#include "call/Comm.h"
#include "call/DoorState.h"
#include "call/KeyInput.h"
#include "call/LineEditor.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "gamedata/Map.h"
#include "monitor/SysopView.h"
#include "os/Clock.h"
#include "os/FileLock.h"
#include "os/FilesByName.h"
#include "os/Random.h"
#include "spy/Commands.h"
#include "spy/Game.h"
#include "spy/SpyRecords.h"
#include "text/ShownText.h"

namespace {

constexpr int kPauseSteps = 250;
constexpr int kPauseStepMs = 10;
constexpr int32_t kTraitorPrice = 100;
constexpr uint8_t kPlayerCount = 100;  // players 0..99

// One show line of the sweep with its spinner.
void ShowCheck(Call& call, const char* text) {
    DoorWrite(call, text);
    SweepPause(call);
    DoorWriteLn(call, "");
}

// Whether record `spy` stands idle on one of the caller's planets.
bool StandsOnCallersPlanet(uint8_t caller, const SpyRecord& spy, PlanetTable& planets) {
    if (spy.ArrivalTick != 0)
        return false;
    if (spy.Owner == caller)
        return false;
    if (spy.Location >= kPlanetCount)
        return false;  // nowhere or the Shipyards
    return planets.Planet(spy.Location).Owner == caller;
}

// The torture line for draw r.
void WriteTorture(Call& call, PlayerRecord& player, const SpyRecord& spy, int r) {
    DoorWrite(call, "~JTorture reveals: ");
    // A record without a master (a fired spy) has nobody to name.
    if (r > spy.Skill / 2 + 50 && spy.Owner < kPlayerCount) {
        ReadPlayer(spy.Owner, player);
        DoorWriteLn(call, ShownText(player.Name) + " sent him!");
    } else {
        DoorWriteLn(call, "Nothing!");
    }
}

// A catch decided on the snapshot: its torture draw and whether the offer
// to turn him comes, so that its lines can be written once it stands.
struct Catch {
    size_t index;  // in the snapshot
    int tortureDraw;
    bool offer;
};

// The decisions of one sweep and their application in short locked
// rewrites: the catches decided since the last one, and the answer to an
// offer, are applied (with their masters' messages) before the caller reads
// of them, so that he is told of no catch that did not stand. Every
// application works on the whole snapshot; a record not yet decided about
// stays as it is, a fired one (Owner 255) included.
class SweepDecisions {
  public:
    SweepDecisions(GameInfoRecord& info, std::vector<SpyRecord> snapshot)
        : info_(info),
          snapshot_(std::move(snapshot)),
          wanted_(snapshot_),
          posts_(snapshot_.size(), kNoPost),
          undecided_(snapshot_.size(), true) {}

    const std::vector<SpyRecord>& snapshot() const { return snapshot_; }

    // A spy not caught: left as he is.
    void Pass(size_t i) { undecided_[i] = false; }
    // A spy caught and, without an offer, removed; his master is told.
    void Remove(size_t i) {
        wanted_[i].Owner = kNobody;
        Tell(i);
        undecided_[i] = false;
    }
    // A spy caught with an offer stays undecided until the caller answers.
    // The offer answered: turned or left with his master, who is told.
    void Answer(size_t i, bool turned) {
        if (turned) {
            wanted_[i].Owner = info_.PlayerNumber;
            turned_ = i;
        }
        Tell(i);
        undecided_[i] = false;
    }

    // Applies what is decided and posts its news; at the end (`last`) every
    // record still undecided is left as it is by the pass. Returns, for each
    // snapshot index, whether its record was still there.
    std::vector<bool> Apply(SpyFileMemo& memo, bool last) {
        std::vector<bool> held = undecided_;
        if (last)
            held.assign(held.size(), false);
        std::vector<bool> there;
        try {
            there = ApplySpyDecisions(memo, snapshot_, wanted_, posts_, held);
        } catch (const LockWaitEnded&) {
            // The caller hung up while the door waited for the shared lock:
            // nothing was applied, so a turned spy is not paid for.
            Refund();
            throw;
        }
        there.resize(snapshot_.size(), false);
        // A spy whose record changed on another node meanwhile was not
        // turned: the caller keeps his money.
        if (turned_ < snapshot_.size() && !there[turned_])
            Refund();
        turned_ = SIZE_MAX;  // paid for and applied, or refunded
        // Each message is posted once; a decision applied again later (a
        // spy left with his master) changes nothing.
        posts_.assign(posts_.size(), kNoPost);
        return there;
    }

  private:
    static constexpr MessageStackEntry kNoPost{kNobody, 0, 0, 0};

    void Tell(size_t i) {
        posts_[i] = MessageStackEntry{snapshot_[i].Owner, info_.PlayerNumber, MsgSpyCaught,
                                      snapshot_[i].Location};
    }
    void Refund() {
        if (turned_ < snapshot_.size())
            info_.Money += kTraitorPrice;
        turned_ = SIZE_MAX;
    }

    GameInfoRecord& info_;  // the caller's player, and his money for a refund
    std::vector<SpyRecord> snapshot_;
    std::vector<SpyRecord> wanted_;
    std::vector<MessageStackEntry> posts_;  // the news not yet posted
    std::vector<bool> undecided_;
    size_t turned_ = SIZE_MAX;  // a turned spy not yet applied; none past the end
};

// Applies what is decided, then tells the caller of the catches that stood,
// asking him about the one with an offer (always the last); whether any
// stood.
bool Settle(Call& call, Game& game, SweepDecisions& decisions, std::vector<Catch>& catches,
            bool last) {
    bool caught = false;
    const std::vector<bool> there = decisions.Apply(game.spyFile, last);
    for (const Catch& c : catches) {
        if (!there[c.index])
            continue;  // gone or changed on another node meanwhile
        const SpyRecord& spy = decisions.snapshot()[c.index];
        caught = true;
        DoorWriteLn(call,
                    "~NYou have caught a ~6SPY~7~N on " + LocationName(game.info, spy.Location));
        WriteTorture(call, game.player, spy, c.tortureDraw);
        if (!c.offer)
            continue;
        DoorWrite(call, "~KHe is willing to turn traitor for 100 DTs... Go for it? (Y/N) ");
        const bool turned = DoorYesNo(call);
        if (turned) {
            game.hasSpy = true;
            game.info.Money -= kTraitorPrice;
        }
        decisions.Answer(c.index, turned);
    }
    catches.clear();
    return caught;
}

// The sweep of ZEVUR.DAT's spies; whether any was caught.
bool SweepSpies(Call& call, Game& game) {
    const uint8_t caller = game.info.PlayerNumber;
    // Only the spies on the caller's planets are kept: the decisions are
    // about them alone. PLANETS.KR is read once for the whole search.
    PlanetTable planets;
    SweepDecisions decisions(game.info, ReadSpySnapshot([&](const SpyRecord& spy) {
                                 return StandsOnCallersPlanet(caller, spy, planets);
                             }));
    const std::vector<SpyRecord>& snapshot = decisions.snapshot();
    std::vector<Catch> catches;  // decided, their lines not yet written
    bool caught = false;
    for (size_t i = 0; i < snapshot.size(); ++i) {
        const SpyRecord& spy = snapshot[i];
        if (call.term.MustLeave)
            break;
        // The draws in the order the lines use them: the catch, the
        // torture, the offer.
        game.random.SetSeed(static_cast<uint32_t>(game.info.CurrentTick));
        if (!game.random.Chance(NoticeOdds(game.info.SecurityLevel, spy.Skill))) {
            decisions.Pass(i);
            continue;
        }
        Catch c{i, game.random.Below(100), false};
        c.offer = game.info.Money >= kTraitorPrice && !game.hasSpy && game.random.Chance(25);
        catches.push_back(c);
        if (c.offer)  // the question waits for the caller: no lock held
            caught = Settle(call, game, decisions, catches, false) || caught;
        else
            decisions.Remove(i);
    }
    return Settle(call, game, decisions, catches, true) || caught;
}

}  // namespace

void SweepPause(Call& call) {
    for (int i = 0; i < kPauseSteps; ++i) {
        SpinnerStep(call);
        // Each turn of the spinner is seen on both sides before the wait.
        CommFlushOutput(call.comm);
        SysopViewRefresh(call.console, call.monitors);
        // In the call's one wait, so that SIGTERM or a hang-up ends the
        // show at once instead of after the whole animation.
        if (!PauseForShow(call, kPauseStepMs))
            return;
    }
}

void SecuritySweep(Call& call, Game& game) {
    DoorWriteLn(call, "");
    bool caught = false;
    ShowCheck(call, "~KChecking security records for spy activity...");
    ShowCheck(call, "~LChecking immigration records for spy activity...");
    ShowCheck(call, "~PChecking border records for spy activity...");

    if (FileExists(kSpyFileName) && FileSizeTotal(kSpyFileName) > 0)
        caught = SweepSpies(call, game);

    if (!caught)
        DoorWriteLn(call, "~O No suspicious activity found.");
    game.random.Randomize(call.clock.Now());
    FindMySpy(game);
}
