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
#include "spy/SpyRecords.h"
#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"
#include "tests/support/VisitRun.h"

namespace {

using doortest::DoorOptions;
using menutest::ReadFile;
using visittest::RunVisit;

using doortest::kStrace;

class DoorKill : public ::testing::Test {
  protected:
    void SetUp() override {
        visittest::WriteHostFilesIn(dir_.path(), world_);
        const std::vector<SpyRecord> spies = visittest::TraitorVisitSpies();
        start_[kSpyFileName] = spytest::Bytes(spies);
        // After the entry pass: the dropped record is gone, the rest idle.
        afterEntry_ = spytest::Bytes({spies[0], spies[1], spies[3], spies[4]});
        // After the fire: the caller's record marked in place.
        SpyRecord fired = spies[0];
        fired.Codename.clear();
        fired.Owner = 255;
        afterFire_ = spytest::Bytes(fired) + afterEntry_.substr(kSpyRecordSize);
        start_[visittest::kStack] = std::string(7 * 3, '\x09');  // three old messages
        start_[visittest::kInfo] = FormatGameInfo(world_.info);
        spies_ = start_[kSpyFileName];
        messages_ = start_[visittest::kStack];
        info_ = start_[visittest::kInfo];
    }
    void Reset() { visittest::PutSharedFiles(dir_.path(), start_); }
    std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }

    menutest::World world_ = visittest::TraitorWorld();
    menutest::TempDir dir_;
    visittest::SharedFiles start_;
    std::string spies_, afterEntry_, afterFire_, messages_, info_;
};

TEST_F(DoorKill, AKillAtAnyCallOnTheSharedFilesLeavesThemWhole) {
    if (!visittest::CanRunVisits())
        GTEST_SKIP() << "strace or libfaketime is not installed";
    // The visit run through once: what it leaves behind.
    Reset();
    const visittest::Visit once = RunVisit(dir_.path(), visittest::kTraitorVisit);
    ASSERT_EQ(once.exit, 0) << once.output;
    const std::string& got = once.received;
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
    for (const std::string& name : visittest::kSharedFiles) {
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
            DoorOptions options = visittest::FastVisit();
            options.prefix = {kStrace, "-f", "-qq", "-o", "/dev/null"};
            for (const std::string& p : paths) {
                options.prefix.push_back("-P");
                options.prefix.push_back(p);
            }
            options.prefix.push_back("-e");
            options.prefix.push_back("inject=" + kind +
                                     ":signal=SIGKILL:when=" + std::to_string(n));
            const int exit = RunVisit(dir_.path(), visittest::kTraitorVisit, options).exit;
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
