// Several nodes at once, each the built door with a caller of its own, on
// one game directory: sweeps that catch, turn a traitor and remove a caught
// spy, moves, fires, hires and the message appends of catches and
// sightings, visit after visit. No record or message is lost, duplicated or
// torn.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "spy/SpyRecords.h"
#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"
#include "tests/support/VisitRun.h"

namespace {

using doortest::Door;
using doortest::DoorOptions;
using menutest::ReadFile;
using menutest::WriteFile;

using doortest::kFaketime;
constexpr int kNodes = 6;
constexpr int kRounds = 10;

// Node i (1..kNodes) is player 9 + i. His planets: home 58 + 2i and the
// outpost 59 + 2i, one map unit apart; on the outpost stand, at the start,
// two spies of player 69 + i, a master who never plays, whom only he can
// catch.
uint8_t Player(int i) {
    return static_cast<uint8_t>(9 + i);
}
uint8_t Home(int i) {
    return static_cast<uint8_t>(58 + 2 * i);
}
uint8_t Outpost(int i) {
    return static_cast<uint8_t>(59 + 2 * i);
}
uint8_t Master(int i) {
    return static_cast<uint8_t>(69 + i);
}
std::string Code(uint8_t planet) {
    return std::string{static_cast<char>('a' + planet / 10), static_cast<char>('0' + planet % 10)};
}

// The visits of node i: a sweep that catches both of the master's spies,
// turns the first and removes the second (the caller has a spy by then, so
// no offer comes), then rounds of move, fire, hire and a plain visit (its
// entry pass).
std::vector<std::string> Visits(int i) {
    std::vector<std::string> visits = {"SYQ"};
    for (int round = 0; round < kRounds; ++round) {
        // The turned spy stands on the outpost, every hired one at home.
        visits.push_back("M" + Code(round == 0 ? Home(i) : Outpost(i)) + "Q");
        visits.push_back("FYQ");
        visits.push_back("H" + Code(Home(i)) + "\rQ");
        visits.push_back("SQ");
    }
    return visits;
}

TEST(DoorNodes, SweepsFiresHiresAndMessagesFromNodesAtOnceLoseNothing) {
    if (!std::filesystem::exists(kFaketime))
        GTEST_SKIP() << "libfaketime is not installed";
    menutest::TempDir dir;
    menutest::World world = menutest::SampleWorld();
    world.players.resize(80, menutest::Player{"Someone", 0});
    for (int i = 1; i <= kNodes; ++i) {
        world.planets[Home(i)] = {Player(i), 0, 255, 0, 0, 0, static_cast<uint8_t>(20 * i), 150};
        world.planets[Outpost(i)] = {Player(i), 0, 255, 0, 0, 0, static_cast<uint8_t>(20 * i + 1),
                                     150};
    }
    world.info.SecurityLevel = 40;  // every draw succeeds
    world.info.Money = 10000;
    // The sweep draws from the tick for the spy it looks at: catch, torture,
    // offer. A tick whose offer comes up makes the traitor.
    world.info.CurrentTick = visittest::TraitorTick();
    std::vector<SpyRecord> spies;
    const std::string old = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    menutest::WriteWorld(world);
    for (int i = 1; i <= kNodes; ++i) {
        GameInfoRecord info = world.info;
        info.PlayerNumber = Player(i);
        info.UserName = "Caller " + std::to_string(i);
        menutest::WriteInfoFile(info, i);
        spies.push_back(spytest::Spy("Mole" + std::to_string(i), Master(i), 1, Outpost(i)));
    }
    std::filesystem::current_path(old);
    // The second spies after all the first ones: each node's sweep meets the
    // first one first.
    for (int i = 1; i <= kNodes; ++i)
        spies.push_back(spytest::Spy("Shadow" + std::to_string(i), Master(i), 1, Outpost(i)));
    WriteFile(dir.path() + "/" + kSpyFileName, spytest::Bytes(spies));

    // Each node runs its visits one after the other, all nodes at once, each
    // node a process of its own that keeps what its caller received.
    std::vector<pid_t> nodes;
    for (int i = 1; i <= kNodes; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            std::string got;
            int status = 0;
            for (const std::string& keys : Visits(i)) {
                DoorOptions options;
                options.node = i;
                options.screenDump = false;
                // The sweep's pauses pass a hundred times as fast.
                options.env = {{"LD_PRELOAD", kFaketime},
                               {"FAKETIME", "+0 x100"},
                               // The lock wait keeps its bound in real time.
                               {"DONT_FAKE_MONOTONIC", "1"}};
                Door door(dir.path(), keys, options);
                got += door.Received();
                const int exit = door.Wait();
                if (exit != 0) {
                    got += "\nvisit " + keys + " ended with " + std::to_string(exit) + ": " +
                           door.Output();
                    status = 1;
                    break;
                }
            }
            WriteFile(dir.path() + "/caller" + std::to_string(i) + ".txt", got);
            _exit(status);
        }
        ASSERT_GT(pid, 0);
        nodes.push_back(pid);
    }
    std::vector<std::string> transcripts(kNodes + 1);
    for (size_t i = 1; i <= kNodes; ++i) {
        int status = 0;
        ASSERT_EQ(waitpid(nodes[i - 1], &status, 0), nodes[i - 1]);
        transcripts[i] = ReadFile(dir.path() + "/caller" + std::to_string(i) + ".txt");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "node " << i << ": " << transcripts[i];
    }

    for (size_t i = 1; i <= kNodes; ++i) {
        const std::string& got = transcripts[i];
        EXPECT_NE(got.find("turn traitor"), std::string::npos) << "node " << i;
        size_t caught = 0, hires = 0, fires = 0;
        for (size_t at = 0; (at = got.find("You have caught a", at)) != std::string::npos; ++at)
            ++caught;
        EXPECT_EQ(caught, 2u) << "node " << i;
        for (size_t at = 0; (at = got.find("reporting for duty", at)) != std::string::npos; ++at)
            ++hires;
        for (size_t at = 0; (at = got.find("He's toast", at)) != std::string::npos; ++at) ++fires;
        EXPECT_EQ(hires, static_cast<size_t>(kRounds)) << "node " << i;
        EXPECT_EQ(fires, static_cast<size_t>(kRounds)) << "node " << i;
    }

    // Every node's last hire is there, once, where he was hired; the moles
    // were turned and fired, the shadows removed; every fired record has
    // gone.
    const std::string file = ReadFile(dir.path() + "/" + kSpyFileName);
    ASSERT_EQ(file.size() % kSpyRecordSize, 0u);
    std::map<int, SpyRecord> byOwner;
    for (size_t at = 0; at < file.size(); at += kSpyRecordSize) {
        SpyRecord spy = DecodeSpyRecord(reinterpret_cast<const uint8_t*>(file.data() + at));
        EXPECT_TRUE(byOwner.emplace(spy.Owner, spy).second) << "two records of " << int(spy.Owner);
    }
    ASSERT_EQ(byOwner.size(), static_cast<size_t>(kNodes));
    for (int i = 1; i <= kNodes; ++i) {
        ASSERT_EQ(byOwner.count(Player(i)), 1u) << "node " << i;
        const SpyRecord& spy = byOwner[Player(i)];
        EXPECT_EQ(spy.Location, Home(i));
        EXPECT_EQ(spy.Skill, 1);
        EXPECT_EQ(spy.ArrivalTick, 0);
    }

    // Each of the two catches told its master once; every sighting is whole
    // and told a player who owns a planet where a spy stood.
    const std::string stack = ReadFile(dir.path() + "/MSGSTACK.KR");
    ASSERT_EQ(stack.size() % kMessageEntrySize, 0u);
    std::map<int, int> catches;
    int sightings = 0;
    for (size_t at = 0; at < stack.size(); at += kMessageEntrySize) {
        const MessageStackEntry m =
            DecodeMessage(reinterpret_cast<const uint8_t*>(stack.data() + at));
        if (m.Kind == MsgSpyCaught) {
            const int i = m.OtherPlayer - 9;
            ASSERT_TRUE(i >= 1 && i <= kNodes) << "catch by " << int(m.OtherPlayer);
            EXPECT_EQ(m.Recipient, Master(i));
            EXPECT_EQ(m.Data, Outpost(i));
            ++catches[i];
        } else {
            ASSERT_EQ(m.Kind, MsgSpySighted) << "message " << at / kMessageEntrySize;
            EXPECT_TRUE(m.Recipient >= Player(1) && m.Recipient <= Player(kNodes));
            EXPECT_EQ(m.OtherPlayer, 0);
            EXPECT_EQ(m.Data, 0);
            ++sightings;
        }
    }
    for (int i = 1; i <= kNodes; ++i) EXPECT_EQ(catches[i], 2) << "node " << i;
    EXPECT_GT(sightings, 0);
}

}  // namespace
