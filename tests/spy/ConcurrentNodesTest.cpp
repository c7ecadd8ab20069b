// Several nodes at once on one directory: entry passes, hires, moves and
// message appends from separate processes lose and duplicate nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gamedata/HostRecords.h"
#include "spy/SpyRecords.h"
#include "tests/support/ConcurrentProcess.h"
#include "tests/support/MenuWorld.h"

namespace {

using menutest::ReadFile;
using menutest::WriteFile;

TEST(ConcurrentNodes, EveryRecordAndEveryMessageIsThereExactlyOnce) {
    constexpr int kNodes = 8;
    constexpr int kRounds = 40;
    menutest::TempDir dir;
    // Unowned planets: the entry passes draw but tell nobody, so every
    // message in the stack is one a worker posted itself.
    std::string planets(100 * kPlanetRecordSize, '\0');
    for (size_t n = 0; n < 100; ++n) {
        PlanetRecord r;
        r.Owner = kNobody;
        EncodePlanet(r, reinterpret_cast<uint8_t*>(&planets[n * kPlanetRecordSize]));
    }
    WriteFile(dir.path() + "/PLANETS.KR", planets);

    std::vector<pid_t> workers;
    for (int node = 0; node < kNodes; ++node) {
        pid_t pid = spytest::Spawn({ZEVUR_BUILD_DIR "/spy_node_worker", "nodes", dir.path(),
                                    std::to_string(10 + node), std::to_string(kRounds)});
        ASSERT_GT(pid, 0);
        workers.push_back(pid);
    }
    for (pid_t pid : workers) {
        int status = spytest::Wait(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    std::string spies = ReadFile(dir.path() + "/" + kSpyFileName);
    ASSERT_EQ(spies.size() % kSpyRecordSize, 0u);
    std::map<int, int> skillOf;
    for (size_t at = 0; at < spies.size(); at += kSpyRecordSize) {
        SpyRecord spy = DecodeSpyRecord(reinterpret_cast<const uint8_t*>(spies.data() + at));
        EXPECT_TRUE(skillOf.emplace(spy.Owner, spy.Skill).second)
            << "two records of player " << int(spy.Owner);
        EXPECT_EQ(spy.Codename, "W" + std::to_string(spy.Owner));
    }
    ASSERT_EQ(skillOf.size(), static_cast<size_t>(kNodes));
    // Each move raised the skill once; a lost in-place write would show.
    for (auto [owner, skill] : skillOf) EXPECT_EQ(skill, kRounds) << "player " << owner;

    std::string stack = ReadFile(dir.path() + "/MSGSTACK.KR");
    ASSERT_EQ(stack.size(), static_cast<size_t>(kNodes * kRounds) * kMessageEntrySize);
    std::set<int32_t> seen;
    for (size_t at = 0; at < stack.size(); at += kMessageEntrySize) {
        MessageStackEntry m = DecodeMessage(reinterpret_cast<const uint8_t*>(stack.data() + at));
        EXPECT_EQ(m.Kind, 200);
        EXPECT_EQ(m.Recipient, m.Data / 1000);
        EXPECT_TRUE(seen.insert(m.Data).second) << "message " << m.Data << " twice";
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kNodes * kRounds));
}

// Sixteen nodes whose entry passes all have something to write: every spy
// that moved arrives at the next pass of any node, and every spy standing
// on a planet is noticed (the planets belong to players who run no node).
// Passes decide without the lock and commit under it while the others read:
// each spy's record stays once with all its moves, each posted message is
// there once, and the stack holds exactly the sightings the passes that
// stood have posted.
TEST(ConcurrentNodes, SixteenNodesCommittingWhileOthersReadLoseAndRepeatNothing) {
    constexpr int kNodes = 16;
    constexpr int kRounds = 25;
    menutest::TempDir dir;
    std::string planets(100 * kPlanetRecordSize, '\0');
    for (size_t n = 0; n < 100; ++n) {
        PlanetRecord r;
        r.Owner = static_cast<uint8_t>(50 + n % 20);
        EncodePlanet(r, reinterpret_cast<uint8_t*>(&planets[n * kPlanetRecordSize]));
    }
    WriteFile(dir.path() + "/PLANETS.KR", planets);

    std::vector<pid_t> workers;
    for (int node = 0; node < kNodes; ++node) {
        pid_t pid = spytest::Spawn({ZEVUR_BUILD_DIR "/spy_node_worker", "sightings", dir.path(),
                                    std::to_string(10 + node), std::to_string(kRounds)});
        ASSERT_GT(pid, 0);
        workers.push_back(pid);
    }
    for (pid_t pid : workers) {
        int status = spytest::Wait(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    std::string spies = ReadFile(dir.path() + "/" + kSpyFileName);
    ASSERT_EQ(spies.size() % kSpyRecordSize, 0u);
    std::map<int, int> skillOf;
    for (size_t at = 0; at < spies.size(); at += kSpyRecordSize) {
        SpyRecord spy = DecodeSpyRecord(reinterpret_cast<const uint8_t*>(spies.data() + at));
        EXPECT_TRUE(skillOf.emplace(spy.Owner, spy.Skill).second)
            << "two records of player " << int(spy.Owner);
        EXPECT_EQ(spy.Codename, "W" + std::to_string(spy.Owner));
    }
    ASSERT_EQ(skillOf.size(), static_cast<size_t>(kNodes));
    for (auto [owner, skill] : skillOf) EXPECT_EQ(skill, kRounds) << "player " << owner;

    int64_t posted = 0;
    for (int node = 0; node < kNodes; ++node) {
        const std::string count = ReadFile(dir.path() + "/SIGHTINGS." + std::to_string(10 + node));
        ASSERT_FALSE(count.empty()) << "node " << node;
        posted += std::stoll(count);
    }
    std::string stack = ReadFile(dir.path() + "/MSGSTACK.KR");
    ASSERT_EQ(stack.size() % kMessageEntrySize, 0u);
    std::set<int32_t> seen;
    int64_t sightings = 0;
    for (size_t at = 0; at < stack.size(); at += kMessageEntrySize) {
        MessageStackEntry m = DecodeMessage(reinterpret_cast<const uint8_t*>(stack.data() + at));
        if (m.Kind == MsgSpySighted) {
            EXPECT_GE(m.Recipient, 50);
            EXPECT_LT(m.Recipient, 70);
            ++sightings;
            continue;
        }
        EXPECT_EQ(m.Kind, 200);
        EXPECT_EQ(m.Recipient, m.Data / 1000);
        EXPECT_TRUE(seen.insert(m.Data).second) << "message " << m.Data << " twice";
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kNodes * kRounds));
    // Every pass after the first hires saw spies standing on planets.
    EXPECT_GT(posted, kNodes);
    EXPECT_EQ(sightings, posted) << "sightings lost or posted twice";
}

}  // namespace
