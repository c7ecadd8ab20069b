// The built door on a game directory it takes for a cluster file system
// (a preloaded library makes it look like NFS), its shared lock lost inside
// the windows of the grant, as a host cut off from the network loses it:
// the library drops the door's lock on the door's own descriptor at the
// chosen point and holds the door there while another node takes the lock,
// posts a message and lets go. Lost just after the grant, the door gives
// the grant back and waits for the lock again (its call goes on, nothing of
// the other node's is lost); lost just before its holder record goes in, it
// ends with run-time error 37 and writes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "gamedata/HostRecords.h"
#include "os/FileLock.h"
#include "os/Files.h"
#include "spy/SpyRecords.h"
#include "tests/support/DoorRun.h"
#include "tests/support/HolderProcess.h"
#include "tests/support/MenuWorld.h"

namespace {

using doortest::Door;
using doortest::DoorOptions;
using menutest::ReadFile;

// Keys of a visit that hires a spy on B2 under a random codename and quits.
const std::string kHireAndQuit = "Hb2\rQ";
constexpr uint8_t kOtherPlayer = 7;
constexpr int32_t kOtherData = 424242;

class LockWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string old = std::filesystem::current_path().string();
        std::filesystem::current_path(dir_.path());
        menutest::WriteWorld(world_);
        menutest::WriteInfoFile(world_.info, 1);
        std::filesystem::current_path(old);
        // Read and write ends for the test, so that neither side's open of
        // a fifo waits for the other.
        for (const char* fifo : {"PAUSED", "GO"}) ASSERT_EQ(mkfifo(Path(fifo).c_str(), 0600), 0);
        paused_ = open(Path("PAUSED").c_str(), O_RDWR | O_CLOEXEC);
        go_ = open(Path("GO").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(paused_, 0);
        ASSERT_GE(go_, 0);
    }
    void TearDown() override {
        close(paused_);
        close(go_);
    }
    std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
    std::string Read(const std::string& name) const {
        return std::filesystem::exists(Path(name)) ? ReadFile(Path(name)) : "";
    }

    DoorOptions Options(const char* at) const {
        DoorOptions options;
        options.env = {{"LD_PRELOAD", ZEVUR_BUILD_DIR "/lock_window_shim.so"},
                       {"LOCK_WINDOW_AT", at},
                       {"LOCK_WINDOW_DIR", dir_.path()},
                       {"ZEVUR_SHARED_FS", "several-hosts"}};
        return options;
    }

    // While the door is held in the window: another node takes the lock
    // (fenced as the door fences it), posts one message and lets go.
    void AnotherNodeComesAndGoes() {
        const std::string dir = dir_.path();
        HolderProcess other([dir] {
            if (chdir(dir.c_str()) != 0)
                return false;
            SetSharedLockChecks(true);
            try {
                FileLock lock(kSharedLockName);
                AppendMessagesLocked({{kOtherPlayer, kOtherPlayer, 200, kOtherData}});
            } catch (...) {
                return false;
            }
            return true;
        });
        ASSERT_TRUE(other.took());
    }

    menutest::World world_ = menutest::SampleWorld();
    menutest::TempDir dir_;
    int paused_ = -1;
    int go_ = -1;
};

std::string OtherMessage() {
    auto bytes = EncodeMessage(MessageStackEntry{kOtherPlayer, kOtherPlayer, 200, kOtherData});
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST_F(LockWindow, LostBeforeTheHolderRecordTheDoorRefusesAndWritesNothing) {
    const std::string info = Read("KR-INFO.1");
    Door door(dir_.path(), kHireAndQuit, Options("record"));
    ASSERT_EQ(ByteWithin(paused_, doortest::kDeadlineMs), 'p') << door.Output();
    const std::string spies = Read(kSpyFileName);
    const std::string messages = Read("MSGSTACK.KR");
    AnotherNodeComesAndGoes();
    ASSERT_EQ(write(go_, "g", 1), 1);
    door.Received();
    EXPECT_EQ(door.Wait(), kErrorLockLost) << door.Output();
    EXPECT_NE(door.Screen().find("Runtime error 37"), std::string::npos) << door.Screen();
    EXPECT_NE(door.Output().find("lock ZEVUR.LCK: taken away while this node held it (another "
                                 "node has taken it since); nothing was written"),
              std::string::npos)
        << door.Output();
    // The other node's message is there; nothing of the door's.
    EXPECT_EQ(Read(kSpyFileName), spies);
    EXPECT_EQ(Read("MSGSTACK.KR"), messages + OtherMessage());
    EXPECT_EQ(Read("KR-INFO.1"), info);
}

TEST_F(LockWindow, LostJustAfterTheGrantTheDoorTakesTheLockAgainAndLosesNothing) {
    Door door(dir_.path(), kHireAndQuit, Options("grant"));
    ASSERT_EQ(ByteWithin(paused_, doortest::kDeadlineMs), 'p') << door.Output();
    const std::string messages = Read("MSGSTACK.KR");
    AnotherNodeComesAndGoes();
    ASSERT_EQ(write(go_, "g", 1), 1);
    door.Received();
    EXPECT_EQ(door.Wait(), 0) << door.Output();
    // The other node's message is kept, and the door's hire went in after it.
    EXPECT_EQ(Read("MSGSTACK.KR").substr(0, messages.size() + kMessageEntrySize),
              messages + OtherMessage());
    const std::string spies = Read(kSpyFileName);
    ASSERT_EQ(spies.size() % kSpyRecordSize, 0u);
    bool hired = false;
    for (size_t at = 0; at < spies.size(); at += kSpyRecordSize)
        hired =
            hired || DecodeSpyRecord(reinterpret_cast<const uint8_t*>(spies.data() + at)).Owner ==
                         world_.info.PlayerNumber;
    EXPECT_TRUE(hired) << door.Screen();
}

// Two hosts that make ZEVUR.LCK at once: GlusterFS's client may answer the
// open that was to make it with "File exists" (made here by strace).
TEST_F(LockWindow, AnOpenThatFindsTheLockFileMadeMeanwhileIsMadeAgain) {
    if (!std::filesystem::exists(doortest::kStrace))
        GTEST_SKIP() << "strace is not installed";
    DoorOptions options = Options("none");
    options.prefix = {
        doortest::kStrace, "-f", "-o",           "/dev/null", "-P",
        "ZEVUR.LCK",       "-e", "trace=openat", "-e",        "inject=openat:error=EEXIST:when=1"};
    Door door(dir_.path(), kHireAndQuit, options);
    door.Received();
    EXPECT_EQ(door.Wait(), 0) << door.Output();
    const std::string spies = Read(kSpyFileName);
    EXPECT_EQ(spies.size(), kSpyRecordSize) << door.Screen();
}

}  // namespace
