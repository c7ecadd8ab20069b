// Failures in the middle of a call, made from outside the built door as a
// sysop's machine deals them out: a message stack that cannot take the
// news of a pass (a directory at its name, a file size limit reached). The
// pass's rewrite of ZEVUR.DAT stands only with its messages: a post that
// fails leaves the spy records byte for byte, and the caller is shown no
// catch whose master was not told.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "spy/SpyRecords.h"
#include "tests/spy/DoorRun.h"
#include "tests/spy/MenuWorld.h"
#include "tests/spy/SpyFixtures.h"

namespace {

using doortest::Door;
using doortest::DoorOptions;
using menutest::ReadFile;
using menutest::WriteFile;

constexpr const char* kPrlimit = "/usr/bin/prlimit";
constexpr const char* kStack = "MSGSTACK.KR";

std::string Message(uint8_t recipient, uint8_t other, uint8_t kind, int32_t data) {
    auto bytes = EncodeMessage(MessageStackEntry{recipient, other, kind, data});
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The sample world in a directory of its own; security level 40, so that
// every skill-1 spy is noticed and caught, and too little money for a
// traitor's offer.
class MidCall : public ::testing::Test {
  protected:
    void SetUp() override {
        world_.info.SecurityLevel = 40;
        world_.info.Money = 50;
        const std::string old = std::filesystem::current_path().string();
        std::filesystem::current_path(dir_.path());
        menutest::WriteWorld(world_);
        menutest::WriteInfoFile(world_.info, 1);
        std::filesystem::current_path(old);
    }
    std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
    std::string Read(const std::string& name) const { return ReadFile(Path(name)); }
    void Write(const std::string& name, const std::string& bytes) const {
        WriteFile(Path(name), bytes);
    }
    bool Exists(const std::string& name) const {
        return std::filesystem::symlink_status(Path(name)).type() !=
               std::filesystem::file_type::not_found;
    }

    menutest::World world_ = menutest::SampleWorld();
    menutest::TempDir dir_;
};

// The pass whose news cannot be posted, and how the stack refuses it.
enum class Pass { Sweep, Entry };
enum class Refusal { Directory, SizeLimit };

struct FailedPost {
    const char* name;
    Pass pass;
    Refusal refusal;
};

void PrintTo(const FailedPost& c, std::ostream* os) {
    *os << c.name;
}

class PostFails : public MidCall, public ::testing::WithParamInterface<FailedPost> {};

TEST_P(PostFails, LeavesTheSpyRecordsAsTheyWereAndShowsNoCatch) {
    const FailedPost& c = GetParam();
    if (c.refusal == Refusal::SizeLimit && !std::filesystem::exists(kPrlimit))
        GTEST_SKIP() << "prlimit is not installed";
    // The sweep catches a stranger's spy on the caller's home world; the
    // entry pass lets a spy arrive on the ally's home world, who notices him.
    const SpyRecord spy = c.pass == Pass::Sweep
                              ? spytest::Spy("Caught", menutest::kStranger, 1, menutest::kHome)
                              : spytest::Spy("Arriving", menutest::kStranger, 1, menutest::kSeven,
                                             menutest::kAllyHome, world_.info.CurrentTick);
    const std::string spies = spytest::Bytes(spy);
    Write(kSpyFileName, spies);
    const std::string info = Read("KR-INFO.1");
    const std::string keys = c.pass == Pass::Sweep ? "SQ" : "Q";

    DoorOptions options;
    int code = 0;
    std::string oldStack;
    if (c.refusal == Refusal::Directory) {
        std::filesystem::create_directory(Path(kStack));
        code = EISDIR;
    } else {
        // 143 whole entries, 1 001 bytes: the limit lets no byte more in.
        for (int i = 0; i < 143; ++i) oldStack += Message(9, 9, 200, i);
        Write(kStack, oldStack);
        options.prefix = {kPrlimit, "--fsize=" + std::to_string(oldStack.size()), "--"};
        options.screenDump = false;  // the screen is larger than the limit
        code = EFBIG;
    }
    std::string got;
    {
        Door door(dir_.path(), keys, options);
        got = door.Received();
        ASSERT_EQ(door.Wait(), code) << door.Output() << got;
    }
    EXPECT_EQ(Read(kSpyFileName), spies) << "the rewrite stood without its messages";
    EXPECT_FALSE(Exists("ZEVUR.TMP"));
    EXPECT_EQ(got.find("You have caught"), std::string::npos) << got;
    EXPECT_EQ(Read("KR-INFO.1"), info);
    if (c.refusal == Refusal::SizeLimit) {
        EXPECT_EQ(Read(kStack), oldStack);
    }

    // The stack mended, the next visit does what the failed one could not.
    if (c.refusal == Refusal::Directory)
        std::filesystem::remove(Path(kStack));
    Door again(dir_.path(), keys);
    got = again.Received();
    ASSERT_EQ(again.Wait(), 0) << again.Output();
    if (c.pass == Pass::Sweep) {
        EXPECT_NE(got.find("You have caught"), std::string::npos) << got;
        EXPECT_EQ(Read(kSpyFileName), "");
        EXPECT_EQ(Read(kStack), oldStack + Message(menutest::kStranger, menutest::kCaller,
                                                   MsgSpyCaught, menutest::kHome));
    } else {
        EXPECT_EQ(Read(kSpyFileName), spytest::Bytes(spytest::Spy("Arriving", menutest::kStranger,
                                                                  1, menutest::kAllyHome)));
        EXPECT_EQ(Read(kStack), oldStack + Message(menutest::kAlly, 0, MsgSpySighted, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Passes, PostFails,
    ::testing::Values(FailedPost{"SweepStackIsADirectory", Pass::Sweep, Refusal::Directory},
                      FailedPost{"SweepStackAtSizeLimit", Pass::Sweep, Refusal::SizeLimit},
                      FailedPost{"EntryStackIsADirectory", Pass::Entry, Refusal::Directory},
                      FailedPost{"EntryStackAtSizeLimit", Pass::Entry, Refusal::SizeLimit}),
    [](const ::testing::TestParamInfo<FailedPost>& info) { return info.param.name; });

}  // namespace
