// The built door killed at each system call on the shared files of a visit
// that fires the caller's spy, sweeps his planets (two catches, perhaps a
// turned traitor, the removals) and posts a sighting and the catch messages:
// ZEVUR.DAT is always one of the states between the operations, the message
// stack always the old one plus whole messages of the visit in order, and the
// game info file the old or the new one.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "os/FileLock.h"
#include "os/Random.h"
#include "spy/SpyRecords.h"
#include "tests/support/ConcurrentProcess.h"
#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"

namespace {

using doortest::Door;
using doortest::DoorOptions;
using menutest::ReadFile;
using menutest::WriteFile;

using doortest::kFaketime;
using doortest::kStrace;

// Fire (yes), sweep, yes to the traitor, quit.
const std::string kVisit = "FYSYQ";

class DoorKill : public ::testing::Test {
  protected:
    void SetUp() override {
        world_.info.SecurityLevel = 40;  // every draw succeeds
        // The sweep draws from the tick for each spy it looks at: catch,
        // torture, offer. A tick whose offer comes up makes a traitor.
        for (int32_t tick = 1; tick < 100000; ++tick) {
            RandomSeed = static_cast<uint32_t>(tick);
            RandomBelow(100);
            RandomBelow(100);
            if (RandomBelow(100) < 24) {
                world_.info.CurrentTick = tick;
                break;
            }
        }
        const std::string old = std::filesystem::current_path().string();
        std::filesystem::current_path(dir_.path());
        menutest::WriteWorld(world_);
        std::filesystem::current_path(old);
        mine_ = spytest::Spy("Mine", menutest::kCaller, 3, menutest::kHome);
        const std::vector<SpyRecord> spies = {
            mine_,
            spytest::Spy("Caught", menutest::kStranger, 1, menutest::kNextDoor),
            spytest::Spy("Dropped", 255, 1, menutest::kEight),
            spytest::Spy("Far", menutest::kAlly, 1, menutest::kCallerFar),
            spytest::Spy("Seen", menutest::kStranger, 1, menutest::kAllyHome),
        };
        spies_ = spytest::Bytes(spies);
        // After the entry pass: the dropped record is gone, the rest idle.
        afterEntry_ = spytest::Bytes({spies[0], spies[1], spies[3], spies[4]});
        // After the fire: the caller's record marked in place.
        SpyRecord fired = mine_;
        fired.Codename.clear();
        fired.Owner = 255;
        afterFire_ = spytest::Bytes(fired) + afterEntry_.substr(kSpyRecordSize);
        messages_ = std::string(7 * 3, '\x09');  // three old messages
        info_ = FormatGameInfo(world_.info);
    }
    void Reset() {
        WriteFile(Path(kSpyFileName), spies_);
        WriteFile(Path("MSGSTACK.KR"), messages_);
        WriteFile(Path("KR-INFO.1"), info_);
        std::filesystem::remove(Path(kSpyTempFileName));
        std::filesystem::remove(Path("KR-INFO.1.TMP"));
    }
    std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
    DoorOptions Fast() const {
        DoorOptions options;
        options.screenDump = false;
        // The sweep's pauses pass a hundred times as fast.
        options.env = {{"LD_PRELOAD", kFaketime},
                       {"FAKETIME", "+0 x100"},
                       // The lock wait keeps its bound in real time.
                       {"DONT_FAKE_MONOTONIC", "1"}};
        return options;
    }

    menutest::World world_ = menutest::SampleWorld();
    menutest::TempDir dir_;
    SpyRecord mine_;
    std::string spies_, afterEntry_, afterFire_, messages_, info_;
};

TEST_F(DoorKill, AKillAtAnyCallOnTheSharedFilesLeavesThemWhole) {
    if (!std::filesystem::exists(kStrace) || !std::filesystem::exists(kFaketime))
        GTEST_SKIP() << "strace or libfaketime is not installed";
    // The visit run through once: what it leaves behind.
    Reset();
    std::string got;
    {
        Door door(dir_.path(), kVisit, Fast());
        got = door.Received();
        ASSERT_EQ(door.Wait(), 0) << door.Output();
    }
    ASSERT_NE(got.find("He's toast"), std::string::npos) << got;
    ASSERT_NE(got.find("caught a"), std::string::npos) << got;
    ASSERT_NE(got.find("turn traitor"), std::string::npos) << got;
    const std::string finalSpies = ReadFile(Path(kSpyFileName));
    const std::string finalMessages = ReadFile(Path("MSGSTACK.KR"));
    const std::string finalInfo = ReadFile(Path("KR-INFO.1"));
    // The sighting and the two catches.
    ASSERT_EQ(finalMessages.size(), messages_.size() + 3 * kMessageEntrySize);
    ASSERT_EQ(finalMessages.substr(0, messages_.size()), messages_);
    // The catches are gone, the traitor works for the caller now.
    ASSERT_LT(finalSpies.size(), afterFire_.size());
    ASSERT_EQ(finalSpies.size() % kSpyRecordSize, 0u);
    int turned = 0;
    for (size_t at = 0; at < finalSpies.size(); at += kSpyRecordSize) {
        const SpyRecord spy =
            DecodeSpyRecord(reinterpret_cast<const uint8_t*>(finalSpies.data() + at));
        turned += spy.Owner == menutest::kCaller;
    }
    ASSERT_EQ(turned, 1) << got;
    const std::set<std::string> spyStates = {spies_, afterEntry_, afterFire_, finalSpies};

    // Every call on the shared files, by name and by descriptor.
    std::vector<std::string> paths;
    for (const char* name :
         {kSpyFileName, kSpyTempFileName, "MSGSTACK.KR", "KR-INFO.1", "KR-INFO.1.TMP"}) {
        paths.push_back(name);
        paths.push_back(Path(name));
    }
    // The entry pass reads without the lock and commits under it: a kill
    // at its reads, and at the lock taken between read and commit, too.
    paths.push_back(kSharedLockName);
    paths.push_back(Path(kSharedLockName));
    const std::vector<std::string> kinds = {"openat", "read",   "write",  "pwrite64", "ftruncate",
                                            "fsync",  "rename", "unlink", "close",    "fcntl"};
    std::map<std::string, int> kills;
    for (const std::string& kind : kinds) {
        bool survived = false;
        for (int n = 1; n <= 200 && !survived; ++n) {
            Reset();
            DoorOptions options = Fast();
            options.prefix = {kStrace, "-f", "-qq", "-o", "/dev/null"};
            for (const std::string& p : paths) {
                options.prefix.push_back("-P");
                options.prefix.push_back(p);
            }
            options.prefix.push_back("-e");
            options.prefix.push_back("inject=" + kind +
                                     ":signal=SIGKILL:when=" + std::to_string(n));
            Door door(dir_.path(), kVisit, options);
            door.Received();
            const int exit = door.Wait();
            if (exit == 0) {
                survived = true;
            } else {
                // strace reports its child's death by the signal as its own.
                ASSERT_EQ(exit, 128 + SIGKILL) << kind << " #" << n;
                ++kills[kind];
            }
            const std::string spies = ReadFile(Path(kSpyFileName));
            EXPECT_TRUE(spyStates.count(spies) == 1) << "ZEVUR.DAT torn at " << kind << " #" << n;
            const std::string stack = ReadFile(Path("MSGSTACK.KR"));
            EXPECT_TRUE(stack.size() % kMessageEntrySize == 0 && stack.size() >= messages_.size() &&
                        finalMessages.compare(0, stack.size(), stack) == 0)
                << "MSGSTACK.KR torn at " << kind << " #" << n;
            const std::string info = ReadFile(Path("KR-INFO.1"));
            EXPECT_TRUE(info == info_ || info == finalInfo) << "KR-INFO.1 at " << kind << " #" << n;
            if (survived) {
                EXPECT_EQ(spies, finalSpies) << kind;
                EXPECT_EQ(stack, finalMessages) << kind;
            }
        }
        EXPECT_TRUE(survived) << kind;
    }
    for (const auto& [kind, count] : kills) RecordProperty("kills_" + kind, count);
    // The visit was hit where it matters: the writes of each file, the
    // flushes and renames of both rewrites, the closes.
    EXPECT_GE(kills["write"] + kills["pwrite64"], 5);
    EXPECT_GE(kills["fsync"], 3);
    EXPECT_GE(kills["rename"], 3);
    EXPECT_GT(kills["close"], 0);
}

}  // namespace
