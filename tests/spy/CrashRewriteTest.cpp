// A node killed at any system call of an entry pass leaves ZEVUR.DAT whole:
// byte for byte the old records or the new ones, never missing or torn.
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
#include "tests/support/SpyFixtures.h"

namespace {

// The bytes of one record built from its fields.
std::string Record(const std::string& codename, uint8_t owner, uint8_t skill, uint8_t location,
                   uint8_t destination, int32_t arrival) {
    return spytest::Bytes(spytest::Spy(codename, owner, skill, location, destination, arrival));
}

using menutest::ReadFile;
using menutest::WriteFile;

constexpr const char* kStrace = "/usr/bin/strace";

class CrashRewrite : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string planets(100 * kPlanetRecordSize, '\0');
        for (size_t n = 0; n < 100; ++n) {
            PlanetRecord r;
            r.Owner = n < 50 ? 5 : kNobody;
            EncodePlanet(r, reinterpret_cast<uint8_t*>(&planets[n * kPlanetRecordSize]));
        }
        WriteFile(dir_.path() + "/PLANETS.KR", planets);
        // A pass changes all of these: an arrival, a dropped record, and a
        // sighting message after the rewrite.
        old_ = Record("Arrives", 3, 1, 60, 10, 500) + Record("", 255, 2, 11, 11, 0) +
               Record("Stays", 4, 1, 12, 12, 0) + Record("Later", 6, 1, 70, 71, 900);
    }

    void Reset() {
        WriteFile(Path(kSpyFileName), old_);
        std::filesystem::remove(Path(kSpyTempFileName));
        std::filesystem::remove(Path("MSGSTACK.KR"));
    }
    std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
    std::vector<std::string> Entry(const std::string& mode = "entry") const {
        return {ZEVUR_BUILD_DIR "/spy_node_worker", mode, dir_.path(), "7", "500", "40"};
    }

    menutest::TempDir dir_;
    std::string old_;
};

TEST_F(CrashRewrite, AKillAtAnySystemCallLeavesTheOldOrTheNewFile) {
    if (!std::filesystem::exists(kStrace))
        GTEST_SKIP() << "strace is not installed";
    Reset();
    ASSERT_EQ(spytest::Run(Entry()), 0);
    const std::string fresh = ReadFile(Path(kSpyFileName));
    ASSERT_NE(fresh, old_);
    ASSERT_EQ(fresh.size(), 3 * kSpyRecordSize);

    // One kind of system call at a time: kill at its 1st, 2nd, ... call
    // until the program gets through.
    const std::vector<std::string> kinds = {"write",  "pwrite64", "fsync",     "fdatasync",
                                            "rename", "renameat", "renameat2", "close",
                                            "openat", "unlink",   "ftruncate"};
    std::map<std::string, int> kills;
    for (const std::string& kind : kinds) {
        // Names this architecture lacks are left out.
        if (spytest::Run({kStrace, "-qq", "-o", "/dev/null", "-e", "trace=" + kind, "/bin/true"}) !=
            0) {
            continue;
        }
        bool survived = false;
        for (int n = 1; n <= 2000 && !survived; ++n) {
            Reset();
            std::vector<std::string> args = {
                kStrace, "-f", "-qq", "-o", "/dev/null",
                // The leak checker cannot run under a tracer.
                "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                "inject=" + kind + ":signal=SIGKILL:when=" + std::to_string(n)};
            for (const std::string& a : Entry()) args.push_back(a);
            int status = spytest::Run(args);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                survived = true;
            } else {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                    << kind << " #" << n << ": status " << status;
                ++kills[kind];
            }
            ASSERT_TRUE(std::filesystem::exists(Path(kSpyFileName)))
                << "ZEVUR.DAT missing after a kill at " << kind << " #" << n;
            std::string now = ReadFile(Path(kSpyFileName));
            EXPECT_TRUE(now == old_ || now == fresh)
                << "torn ZEVUR.DAT after " << kind << " #" << n;
            if (survived) {
                EXPECT_EQ(now, fresh) << kind;
            }
        }
        EXPECT_TRUE(survived) << kind;
    }
    // The pass was hit where it matters: its writes, the flush, the rename
    // and the closes.
    EXPECT_GT(kills["write"] + kills["pwrite64"], 0);
    EXPECT_GT(kills["fsync"] + kills["fdatasync"], 0);
    EXPECT_GT(kills["rename"] + kills["renameat"] + kills["renameat2"], 0);
    EXPECT_GT(kills["close"], 0);
}

// A pass whose first look goes stale (a spy is appended right after it
// decided) decides again and commits once. A kill at any call on the way,
// the look, the append, the second look, the commit and between them,
// leaves ZEVUR.DAT one of the three versions and MSGSTACK.KR without a
// message or with those of the pass that stood, never of the stale look.
TEST_F(CrashRewrite, AKillBetweenTwoTriesLeavesTheOldOrTheNewFile) {
    if (!std::filesystem::exists(kStrace))
        GTEST_SKIP() << "strace is not installed";
    Reset();
    ASSERT_EQ(spytest::Run(Entry("entry-retry")), 0);
    const std::string fresh = ReadFile(Path(kSpyFileName));
    const std::string messages = ReadFile(Path("MSGSTACK.KR"));
    const std::string newcomer = Record("Newcomer", 8, 1, 3, 4, 999999);
    // The newcomer was in the version that stood: he is kept, travelling.
    ASSERT_EQ(fresh.size(), 4 * kSpyRecordSize);
    ASSERT_EQ(fresh.substr(3 * kSpyRecordSize), newcomer);
    ASSERT_EQ(messages.size(), 3 * kMessageEntrySize);  // Arrives, the dropped one, Stays
    const std::set<std::string> states = {old_, old_ + newcomer, fresh};

    const std::vector<std::string> kinds = {"openat", "read",  "write",  "pwrite64", "fsync",
                                            "fcntl",  "close", "rename", "unlink"};
    std::map<std::string, int> kills;
    for (const std::string& kind : kinds) {
        bool survived = false;
        for (int n = 1; n <= 2000 && !survived; ++n) {
            Reset();
            std::vector<std::string> args = {
                kStrace,
                "-f",
                "-qq",
                "-o",
                "/dev/null",
                "-E",
                "ASAN_OPTIONS=detect_leaks=0",
                "-e",
                "inject=" + kind + ":signal=SIGKILL:when=" + std::to_string(n)};
            for (const std::string& a : Entry("entry-retry")) args.push_back(a);
            int status = spytest::Run(args);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                survived = true;
            } else {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                    << kind << " #" << n << ": status " << status;
                ++kills[kind];
            }
            const std::string now = ReadFile(Path(kSpyFileName));
            EXPECT_EQ(states.count(now), 1u) << "ZEVUR.DAT torn after " << kind << " #" << n;
            const std::string stack = std::filesystem::exists(Path("MSGSTACK.KR"))
                                          ? ReadFile(Path("MSGSTACK.KR"))
                                          : std::string();
            EXPECT_TRUE(stack.empty() || stack == messages)
                << "MSGSTACK.KR after " << kind << " #" << n << ": " << stack.size() << " bytes";
            if (now == fresh) {
                EXPECT_EQ(stack, messages) << "the pass stood without its sightings";
            }
            if (survived) {
                EXPECT_EQ(now, fresh) << kind;
            }
        }
        EXPECT_TRUE(survived) << kind;
    }
    // Hit in the looks, between them (the lock of the append), and in the
    // commit.
    EXPECT_GT(kills["read"], 2);
    EXPECT_GT(kills["fcntl"], 1);
    EXPECT_GT(kills["rename"], 0);
}

}  // namespace
