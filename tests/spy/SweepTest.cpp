// The Security Sweep through the real output path, with a caller on a
// socket: the show lines and their spinner, catches with their odds, torture,
// the traitor offer, and what ZEVUR.DAT and MSGSTACK.KR hold afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "call/Call.h"
#include "call/Comm.h"
#include "call/DoorState.h"
#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "os/Clock.h"
#include "os/Random.h"
#include "spy/Commands.h"
#include "spy/SpyRecords.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"
#include "tests/support/SweepText.h"

namespace {

using spytest::Bytes;
using spytest::Spy;

using menutest::kCaller;
using menutest::kHome;
using menutest::kNextDoor;
using menutest::kSeven;
using menutest::kStranger;
using menutest::ReadFile;
using menutest::Remote;
using menutest::RemoteLn;
using menutest::WriteFile;

constexpr uint8_t kAllyPlayer = menutest::kAlly;

std::string Message(uint8_t recipient, uint8_t other, uint8_t kind, int32_t data) {
    auto b = EncodeMessage(MessageStackEntry{recipient, other, kind, data});
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The first three draws from the seed tick: the catch, the torture and the
// offer.
struct Dice {
    int catchDraw, tortureDraw, offerDraw;
};
Dice DiceOf(int32_t tick) {
    RandomSource random(static_cast<uint32_t>(tick));
    return Dice{random.Below(100), random.Below(100), random.Below(100)};
}
// The first tick from 1 on whose dice pass `wanted`.
int32_t TickWhere(const std::function<bool(const Dice&)>& wanted) {
    for (int32_t t = 1; t < 100000; ++t) {
        if (wanted(DiceOf(t)))
            return t;
    }
    ADD_FAILURE() << "no such tick";
    return 0;
}

class SweepTest : public menutest::CallerTest {
  protected:
    void SetUp() override {
        menutest::CallerTest::SetUp();
        call.door.SpinnerChars = ">-<|";
        call.door.SpinnerIndex = 1;
        // A caller reads as the bytes come: the spinner's many small writes
        // would fill the socket otherwise.
        clock.SetSleepHook([this] { seen_ += menutest::DrainSocket(peer, 0); });
    }
    void TearDown() override {
        clock.SetSleepHook(nullptr);
        menutest::CallerTest::TearDown();
    }
    // Everything the caller has received since the last call.
    std::string Output() {
        CommFlushOutput(call.comm);
        seen_ += menutest::DrainSocket(peer, 0);
        return std::exchange(seen_, std::string());
    }

    // The three show lines, their spinners going on from `spinner`.
    std::string ShowLines(int& spinner) { return menutest::SweepShowLines(spinner); }
    std::string Caught(const std::string& where, const std::string& torture) {
        return RemoteLn("~NYou have caught a ~6SPY~7~N on " + where) +
               Remote("~JTorture reveals: ") + RemoteLn(torture);
    }
    std::string Offer(char answer) {
        return Remote("~KHe is willing to turn traitor for 100 DTs... Go for it? (Y/N) ") +
               RemoteLn(std::string(1, answer));
    }
    std::string Stack() { return ReadFile("MSGSTACK.KR"); }
    std::string Spies() { return ReadFile(kSpyFileName); }

    std::string seen_;
};

TEST_F(SweepTest, WithoutSpiesTheShowLinesAndNothingFound) {
    LocalDateTime before = clock.Now();
    SecuritySweep(call, game);
    int spinner = 0;
    EXPECT_EQ(Output(), ShowLines(spinner) + RemoteLn("~O No suspicious activity found."));
    // 750 waits of 10 ms on the fake clock.
    LocalDateTime after = clock.Now();
    EXPECT_EQ((after.second - before.second) * 100 + after.hundredths - before.hundredths, 750);
    EXPECT_FALSE(std::filesystem::exists(kSpyFileName));
    EXPECT_FALSE(std::filesystem::exists("MSGSTACK.KR"));
    EXPECT_FALSE(game.hasSpy);

    WriteFile(kSpyFileName, "");  // an empty file is no different
    SecuritySweep(call, game);
    EXPECT_EQ(Output(), ShowLines(spinner) + RemoteLn("~O No suspicious activity found."));
}

// Security level 0: p is 10 for every spy, whatever his skill; all examined
// spies see the same dice, so both are caught. Travelling spies, spies on
// other players' planets and the caller's own spy are not examined.
TEST_F(SweepTest, SecurityZeroCatchesOnTheSameDiceForEverySpy) {
    game.info.SecurityLevel = 0;
    game.info.CurrentTick =
        TickWhere([](const Dice& d) { return d.catchDraw < 9 && d.tortureDraw <= 50; });
    game.info.Money = 99;  // no offers
    SpyRecord low = Spy("Low", kStranger, 1, kHome);
    SpyRecord high = Spy("High", kAllyPlayer, 90, kNextDoor);
    SpyRecord travelling = Spy("Away", kStranger, 1, kHome, kNextDoor, game.info.CurrentTick);
    SpyRecord elsewhere = Spy("Else", 0, 1, kSeven);
    SpyRecord mine = Spy("Mine", kCaller, 1, kHome);
    WriteFile(kSpyFileName, Bytes({low, travelling, high, elsewhere, mine}));

    SecuritySweep(call, game);
    int spinner = 0;
    EXPECT_EQ(Output(),
              ShowLines(spinner) + Caught("Beta 2", "Nothing!") + Caught("Beta 3", "Nothing!"));
    EXPECT_EQ(Spies(), Bytes({travelling, elsewhere, mine}));
    EXPECT_EQ(Stack(), Message(kStranger, kCaller, MsgSpyCaught, kHome) +
                           Message(kAllyPlayer, kCaller, MsgSpyCaught, kNextDoor));
    EXPECT_TRUE(game.hasSpy);  // FindMySpy at the end
    EXPECT_EQ(game.mySpy.Codename, "Mine");
    EXPECT_EQ(game.info.Money, 99);
}

TEST_F(SweepTest, SecurityZeroMissesWhenTheDrawIsNineOrMore) {
    game.info.SecurityLevel = 0;
    game.info.CurrentTick = TickWhere([](const Dice& d) { return d.catchDraw == 9; });
    SpyRecord spy = Spy("Lucky", kStranger, 1, kHome);
    WriteFile(kSpyFileName, Bytes({spy}));
    SecuritySweep(call, game);
    int spinner = 0;
    EXPECT_EQ(Output(), ShowLines(spinner) + RemoteLn("~O No suspicious activity found."));
    EXPECT_EQ(Spies(), Bytes({spy}));
    EXPECT_FALSE(std::filesystem::exists("MSGSTACK.KR"));
}

// Security level 40 against skill 1: p = 119, caught on any draw. Torture
// names the master above 50 for skill 1.
TEST_F(SweepTest, SecurityFortyAlwaysCatchesASkillOneSpy) {
    game.info.SecurityLevel = 40;
    game.info.Money = 0;
    for (auto [catchAt, named] : {std::pair{99, true}, std::pair{50, false}}) {
        SCOPED_TRACE(catchAt);
        game.info.CurrentTick = TickWhere(
            [&](const Dice& d) { return d.catchDraw == catchAt && (d.tortureDraw > 50) == named; });
        WriteFile(kSpyFileName, Bytes({Spy("Rook", kStranger, 1, kHome)}));
        std::filesystem::remove("MSGSTACK.KR");
        call.door.SpinnerIndex = 1;
        SecuritySweep(call, game);
        int spinner = 0;
        EXPECT_EQ(Output(),
                  ShowLines(spinner) + Caught("Beta 2", named ? "Grim Vex sent him!" : "Nothing!"));
        EXPECT_EQ(Spies(), "");
        EXPECT_EQ(Stack(), Message(kStranger, kCaller, MsgSpyCaught, kHome));
    }
}

// Skill 100 is never named, and a fired record has nobody to name.
TEST_F(SweepTest, TortureSaysNothingForSkillHundredAndForAFiredRecord) {
    game.info.SecurityLevel = 40;  // p = 20 for skill 100, 119 for skill 1
    game.info.Money = 0;
    game.info.CurrentTick =
        TickWhere([](const Dice& d) { return d.catchDraw < 19 && d.tortureDraw > 98; });
    SpyRecord master = Spy("Master", kStranger, 100, kHome);
    SpyRecord fired = Spy("", 255, 1, kNextDoor);
    WriteFile(kSpyFileName, Bytes({master, fired}));
    SecuritySweep(call, game);
    int spinner = 0;
    EXPECT_EQ(Output(),
              ShowLines(spinner) + Caught("Beta 2", "Nothing!") + Caught("Beta 3", "Nothing!"));
    EXPECT_EQ(Spies(), "");
    // The fired record's message goes nowhere.
    EXPECT_EQ(Stack(), Message(kStranger, kCaller, MsgSpyCaught, kHome));
}

// Accepted: the first caught spy works for the caller now, 100 DTs are
// gone, and the second one is removed without an offer.
TEST_F(SweepTest, ATraitorAcceptedBecomesTheCallersSpy) {
    game.info.SecurityLevel = 40;
    game.info.Money = 1200;
    game.info.CurrentTick = TickWhere([](const Dice& d) { return d.offerDraw < 24; });
    bool named = DiceOf(game.info.CurrentTick).tortureDraw > 50;
    SpyRecord turncoat = Spy("Turncoat", kStranger, 1, kHome);
    SpyRecord second = Spy("Second", kAllyPlayer, 1, kNextDoor);
    WriteFile(kSpyFileName, Bytes({turncoat, second}));
    Send("y");
    SecuritySweep(call, game);
    int spinner = 0;
    EXPECT_EQ(Output(),
              ShowLines(spinner) + Caught("Beta 2", named ? "Grim Vex sent him!" : "Nothing!") +
                  Offer('Y') + Caught("Beta 3", named ? "Queen Ysolde sent him!" : "Nothing!"));
    SpyRecord turned = turncoat;
    turned.Owner = kCaller;
    EXPECT_EQ(Spies(), Bytes({turned}));
    EXPECT_EQ(game.info.Money, 1100);
    ASSERT_TRUE(game.hasSpy);
    EXPECT_EQ(game.mySpy.Codename, "Turncoat");
    EXPECT_EQ(game.mySpy.Skill, 1);
    EXPECT_EQ(game.mySpy.Location, kHome);
    EXPECT_EQ(Stack(), Message(kStranger, kCaller, MsgSpyCaught, kHome) +
                           Message(kAllyPlayer, kCaller, MsgSpyCaught, kNextDoor));
}

// Declined: the spy stays with his master, unchanged, and a second sweep in
// the same tick catches him again with the same dice.
TEST_F(SweepTest, ATraitorDeclinedIsCaughtAgainInTheSameTick) {
    game.info.SecurityLevel = 40;
    game.info.Money = 100;
    game.info.CurrentTick = TickWhere([](const Dice& d) { return d.offerDraw < 24; });
    bool named = DiceOf(game.info.CurrentTick).tortureDraw > 50;
    SpyRecord spy = Spy("Stubborn", kStranger, 1, kHome);
    WriteFile(kSpyFileName, Bytes({spy}));
    int spinner = 0;
    for (int sweep = 0; sweep < 2; ++sweep) {
        SCOPED_TRACE(sweep);
        Send("n");
        SecuritySweep(call, game);
        EXPECT_EQ(Output(), ShowLines(spinner) +
                                Caught("Beta 2", named ? "Grim Vex sent him!" : "Nothing!") +
                                Offer('N'));
        EXPECT_EQ(Spies(), Bytes({spy}));
        EXPECT_FALSE(game.hasSpy);
        EXPECT_EQ(game.info.Money, 100);
    }
    EXPECT_EQ(Stack(), Message(kStranger, kCaller, MsgSpyCaught, kHome) +
                           Message(kStranger, kCaller, MsgSpyCaught, kHome));
}

TEST_F(SweepTest, ACallerWithASpyOrTooLittleMoneyGetsNoOffer) {
    game.info.SecurityLevel = 40;
    game.info.CurrentTick = TickWhere([](const Dice& d) { return d.offerDraw < 24; });
    bool named = DiceOf(game.info.CurrentTick).tortureDraw > 50;
    SpyRecord mine = Spy("Mine", kCaller, 3, kSeven);
    struct Case {
        int32_t money;
        bool hasSpy;
    } cases[] = {{99, false}, {5000, true}, {-100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.money);
        std::vector<SpyRecord> file = {Spy("Foe", kStranger, 1, kHome)};
        if (c.hasSpy)
            file.push_back(mine);
        WriteFile(kSpyFileName, Bytes(file));
        game.info.Money = c.money;
        game.hasSpy = c.hasSpy;
        call.door.SpinnerIndex = 1;
        SecuritySweep(call, game);
        int spinner = 0;
        EXPECT_EQ(Output(),
                  ShowLines(spinner) + Caught("Beta 2", named ? "Grim Vex sent him!" : "Nothing!"));
        EXPECT_EQ(Spies(), c.hasSpy ? Bytes({mine}) : "");
        EXPECT_EQ(game.info.Money, c.money);
    }
}

// The decisions reach only what is still as it was: a spy his master moved
// on another node while the caller was answering stays as he is now, the
// caller keeps his money and his master gets no message.
TEST_F(SweepTest, ARecordChangedDuringTheQuestionIsKeptAsItIsNow) {
    game.info.SecurityLevel = 40;
    game.info.Money = 1200;
    game.info.CurrentTick = TickWhere([](const Dice& d) { return d.offerDraw < 24; });
    SpyRecord spy = Spy("Slippery", kStranger, 1, kHome);
    WriteFile(kSpyFileName, Bytes({spy}));
    SpyRecord moved = Spy("Slippery", kStranger, 2, kHome, kSeven, game.info.CurrentTick + 3);
    SpyRecord hired = Spy("Newcomer", 0, 1, kSeven);
    // Another node writes while the caller is asked: the fake clock's sleep
    // hook runs while the question waits for a key.
    bool changed = false;
    clock.SetSleepHook([&] {
        seen_ += menutest::DrainSocket(peer, 0);
        if (changed || seen_.find("Go for it?") == std::string::npos)
            return;
        WriteFile(kSpyFileName, Bytes({moved, hired}));
        changed = true;
        Send("Y");
    });
    SecuritySweep(call, game);
    ASSERT_TRUE(changed);
    EXPECT_EQ(Spies(), Bytes({moved, hired}));
    EXPECT_EQ(game.info.Money, 1200);
    EXPECT_FALSE(game.hasSpy);
    EXPECT_FALSE(std::filesystem::exists("MSGSTACK.KR"));
}

}  // namespace
