// Failures in the middle of a call, made from outside the built door as a
// sysop's machine deals them out: a message stack that cannot take the
// news of a pass (a directory at its name, a file size limit reached), host
// files that the call could not read (found at its start, before anything
// is written), a door run as root on another user's files or as a user who
// may not give them back, a torn spy file, and a directory flush that fails
// (strace fault injection). The pass's rewrite of ZEVUR.DAT stands only with
// its messages, every run-time error names its operation and file, and a
// replaced file keeps its owner.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "os/Files.h"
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

constexpr const char* kPrlimit = "/usr/bin/prlimit";
constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kStack = "MSGSTACK.KR";

// Users the tests make up for the door to run as: numbers no account holds.
constexpr uid_t kDoorUser = 64171;
constexpr uid_t kOtherUser = 64172;

// The door run as `user` (with the group of the same number and no other).
std::vector<std::string> AsUser(uid_t user) {
    return {kSetpriv, "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
            "--clear-groups", "--"};
}

// Every entry of `dir`, the directory too, given to `user`.
void GiveTo(const std::string& dir, uid_t user) {
    ASSERT_EQ(chown(dir.c_str(), user, user), 0);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0) << entry.path();
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// How many lines of `text` hold `part`.
int LinesWith(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string Message(uint8_t recipient, uint8_t other, uint8_t kind, int32_t data) {
    auto bytes = EncodeMessage(MessageStackEntry{recipient, other, kind, data});
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The door's options for a call that sweeps: its pauses pass a hundred times
// as fast under the preloaded fake clock (where it is installed), as in the
// kill and power-loss tests.
DoorOptions SweepingFast(DoorOptions options = {}) {
    if (std::filesystem::exists(doortest::kFaketime)) {
        for (const auto& setting : visittest::FastVisit().env) options.env.push_back(setting);
    }
    return options;
}

// The same for a door run as `user`: the fake clock is preloaded only once
// the user is switched (setpriv as root would otherwise make the fake
// clock's shared memory, which the door then may not open).
DoorOptions SweepingFastAsUser(uid_t user) {
    DoorOptions options;
    options.prefix = AsUser(user);
    if (std::filesystem::exists(doortest::kFaketime)) {
        options.prefix.push_back("/usr/bin/env");
        for (const auto& [name, value] : visittest::FastVisit().env)
            options.prefix.push_back(name + "=" + value);
    }
    return options;
}

// The sample world in a directory of its own; security level 40, so that
// every skill-1 spy is noticed and caught, and too little money for a
// traitor's offer.
class MidCall : public ::testing::Test {
  protected:
    void SetUp() override {
        world_.info.SecurityLevel = 40;
        world_.info.Money = 50;
        menutest::WriteWorldIn(dir_.path(), world_);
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

    DoorOptions options = SweepingFast();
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
    Door again(dir_.path(), keys, SweepingFast());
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
    [](const ::testing::TestParamInfo<FailedPost>& row) { return row.param.name; });

// A host file or the spy file that the call could not read to its end, run
// as the node's unprivileged user: found at the start, before the entry
// pass, the caller or the fire of this visit writes anything, and named.
struct BrokenFile {
    const char* name;
    const char* file;
    int code;
    const char* cause;  // what the error line names
};

void PrintTo(const BrokenFile& c, std::ostream* os) {
    *os << c.name;
}

class BrokenAtStart : public MidCall, public ::testing::WithParamInterface<BrokenFile> {};

TEST_P(BrokenAtStart, EndsTheCallBeforeAnythingIsWrittenNamingTheFile) {
    const BrokenFile& c = GetParam();
    if (geteuid() != 0 || !std::filesystem::exists(kSetpriv))
        GTEST_SKIP() << "needs root and setpriv to run the door as a user of its own";
    // The caller's spy at home and one arriving on the ally's world.
    const std::string spies =
        spytest::Bytes({spytest::Spy("Mine", menutest::kCaller, 3, menutest::kHome),
                        spytest::Spy("Arriving", menutest::kStranger, 1, menutest::kSeven,
                                     menutest::kAllyHome, world_.info.CurrentTick)});
    Write(kSpyFileName, spies);
    const std::string file = Path(c.file);
    if (c.code == EACCES) {
        ASSERT_EQ(chmod(file.c_str(), 0), 0);
    } else if (std::string(c.file) == kSpyFileName) {
        Write(c.file, spies + "Ghost");
    } else if (std::string(c.file) == "PLANETS.KR") {
        std::filesystem::resize_file(file, 25000);
    } else {
        // Three players: the stranger, player 3, owns planets but has none.
        std::filesystem::resize_file(file, 3 * kPlayerRecordSize);
    }
    const std::string before = Read(kSpyFileName);
    const std::string info = Read("KR-INFO.1");
    GiveTo(dir_.path(), kDoorUser);

    DoorOptions options;
    options.prefix = AsUser(kDoorUser);
    // Fire, hire on B2, his report, the map: the reads of the call.
    Door door(dir_.path(), "FYHb2\rRM\rQ", options);
    const std::string got = door.Received();
    ASSERT_EQ(door.Wait(), c.code) << door.Output();
    EXPECT_EQ(got, "") << "the caller's part of the call began";
    EXPECT_EQ(Read(kSpyFileName), before);
    EXPECT_FALSE(Exists(kStack));
    EXPECT_EQ(Read("KR-INFO.1"), info);
    // The screen's 80 columns hold the start of the cause; the log all of it.
    const std::string error = "Runtime error " + std::to_string(c.code);
    EXPECT_NE(door.Screen().find(error + "\n" + std::string(c.cause).substr(0, 60)),
              std::string::npos)
        << door.Screen();
    EXPECT_NE(Read("ZEVUR.LOG")
                  .find("call end: run-time error " + std::to_string(c.code) + ": " + c.cause +
                        ", exit " + std::to_string(c.code)),
              std::string::npos)
        << Read("ZEVUR.LOG");
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenAtStart,
    ::testing::Values(
        BrokenFile{"PlanetsCutTo25000Bytes", "PLANETS.KR", kErrorReadPastEnd,
                   "read PLANETS.KR: read past the end of the file (planet 97; the file holds 97 "
                   "whole planets)"},
        BrokenFile{"PlanetsUnreadable", "PLANETS.KR", EACCES, "open PLANETS.KR: Permission denied"},
        BrokenFile{"UsersUnreadable", "USERS.KR", EACCES, "open USERS.KR: Permission denied"},
        BrokenFile{"UsersWithoutAnOwner", "USERS.KR", kErrorReadPastEnd,
                   "read USERS.KR: read past the end of the file (a planet names player 3 as its "
                   "owner; the file holds 3 whole players)"},
        BrokenFile{"SpyFileTorn", kSpyFileName, kErrorReadPastEnd,
                   "read ZEVUR.DAT: read past the end of the file (47 bytes end in a torn record "
                   "of 5 bytes)"}),
    [](const ::testing::TestParamInfo<BrokenFile>& row) { return row.param.name; });

// A door run as root on the files of the host game's user: the rewritten
// spy file and the game info written back stay that user's, modes and all.
TEST_F(MidCall, ARewriteByRootKeepsTheOwnersOfTheFiles) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    Write(kSpyFileName,
          spytest::Bytes(spytest::Spy("Arriving", menutest::kStranger, 1, menutest::kSeven,
                                      menutest::kAllyHome, world_.info.CurrentTick)));
    GiveTo(dir_.path(), kDoorUser);
    ASSERT_EQ(chmod(Path(kSpyFileName).c_str(), 0640), 0);
    ASSERT_EQ(chmod(Path("KR-INFO.1").c_str(), 0604), 0);
    const std::string spies = Read(kSpyFileName);
    Door door(dir_.path(), "Q");
    door.Received();
    ASSERT_EQ(door.Wait(), 0) << door.Output();
    ASSERT_NE(Read(kSpyFileName), spies) << "the entry pass did not rewrite the file";
    for (const auto& [name, mode] : {std::pair<const char*, mode_t>{kSpyFileName, 0640},
                                     std::pair<const char*, mode_t>{"KR-INFO.1", 0604}}) {
        const struct stat st = StatOf(Path(name));
        EXPECT_EQ(st.st_uid, kDoorUser) << name;
        EXPECT_EQ(st.st_gid, kDoorUser) << name;
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
    EXPECT_EQ(Read("ZEVUR.LOG").find("Warning"), std::string::npos) << Read("ZEVUR.LOG");
}

// A door's user who may not give a file away: the files become his, and the
// call log says so once for each, however often it is replaced.
TEST_F(MidCall, AnOwnerThatCannotBeKeptIsSaidOncePerFile) {
    if (geteuid() != 0 || !std::filesystem::exists(kSetpriv))
        GTEST_SKIP() << "needs root and setpriv to run the door as a user of its own";
    // The entry pass rewrites (an arrival), and each of two sweeps again.
    Write(kSpyFileName,
          spytest::Bytes({spytest::Spy("Arriving", menutest::kStranger, 1, menutest::kSeven,
                                       menutest::kAllyHome, world_.info.CurrentTick),
                          spytest::Spy("Caught", menutest::kStranger, 1, menutest::kHome),
                          spytest::Spy("Later", menutest::kAlly, 1, menutest::kNextDoor)}));
    GiveTo(dir_.path(), kDoorUser);
    for (const char* name : {kSpyFileName, "KR-INFO.1"}) {
        ASSERT_EQ(chown(Path(name).c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(chmod(Path(name).c_str(), 0666), 0);
    }
    Door door(dir_.path(), "SSQ", SweepingFastAsUser(kDoorUser));
    door.Received();
    ASSERT_EQ(door.Wait(), 0) << door.Output();
    const std::string log = Read("ZEVUR.LOG");
    for (const char* name : {kSpyFileName, "KR-INFO.1"}) {
        const struct stat st = StatOf(Path(name));
        EXPECT_EQ(st.st_uid, kDoorUser) << name;
        EXPECT_EQ(st.st_mode & 07777, 0666u) << name;
        EXPECT_EQ(
            LinesWith(log, std::string("Warning: ") + name + " is replaced with owner " +
                               std::to_string(kDoorUser) + " group " + std::to_string(kDoorUser) +
                               " instead of owner " + std::to_string(kOtherUser) + " group " +
                               std::to_string(kOtherUser) + ": chown " + name +
                               ": Operation not permitted"),
            1)
            << log;
    }
}

// The flush of the directory after a rename fails (strace fault injection):
// the change stands and the call goes on, but the call log and the console
// name the file whose replacement a power loss may undo.
struct FailedFlush {
    const char* name;
    const char* file;  // the file replaced at the first flush of the directory
    int code;
};

void PrintTo(const FailedFlush& c, std::ostream* os) {
    *os << c.name;
}

class DirectoryFlushFails : public MidCall, public ::testing::WithParamInterface<FailedFlush> {};

TEST_P(DirectoryFlushFails, IsAWarningNamingTheFile) {
    const FailedFlush& c = GetParam();
    if (!std::filesystem::exists(doortest::kStrace))
        GTEST_SKIP() << "strace is not installed";
    const SpyRecord arriving = spytest::Spy("Arriving", menutest::kStranger, 1, menutest::kSeven,
                                            menutest::kAllyHome, world_.info.CurrentTick);
    if (std::string(c.file) == kSpyFileName)
        Write(kSpyFileName, spytest::Bytes(arriving));
    const std::string trace = Path("trace.txt");
    DoorOptions options;
    options.prefix = {doortest::kStrace,
                      "-f",
                      "-qq",
                      "-o",
                      trace,
                      "-P",
                      dir_.path(),
                      "-e",
                      "trace=fsync",
                      "-e",
                      "inject=fsync:error=" + std::string(strerrorname_np(c.code)) + ":when=1"};
    Door door(dir_.path(), "Q", options);
    door.Received();
    ASSERT_EQ(door.Wait(), 0) << door.Output();
    ASSERT_NE(ReadFile(trace).find("(INJECTED)"), std::string::npos) << ReadFile(trace);
    const std::string warning = std::string("Warning: ") + c.file +
                                " is replaced, but the directory was not flushed to the disk "
                                "(sync the game directory: " +
                                strerrordesc_np(c.code) +
                                "): a power loss may bring back the old " + c.file;
    const std::string log = Read("ZEVUR.LOG");
    EXPECT_EQ(LinesWith(log, warning), 1) << log;
    EXPECT_EQ(LinesWith(log, "not flushed"), 1) << log;
    // On the console, with its whole text on the screen's lines.
    std::string screen;
    for (char ch : door.Screen())
        if (ch != '\n')
            screen += ch;
    std::string squeezed;
    for (size_t i = 0; i < screen.size(); ++i)
        if (!(screen[i] == ' ' && i + 1 < screen.size() && screen[i + 1] == ' '))
            squeezed += screen[i];
    EXPECT_NE(squeezed.find(warning.substr(0, 60)), std::string::npos) << door.Screen();
    // The change stood.
    if (std::string(c.file) == kSpyFileName) {
        EXPECT_EQ(Read(kSpyFileName), spytest::Bytes(spytest::Spy("Arriving", menutest::kStranger,
                                                                  1, menutest::kAllyHome)));
    } else {
        EXPECT_EQ(Read("KR-INFO.1"), FormatGameInfo(world_.info));
    }
}

INSTANTIATE_TEST_SUITE_P(Flushes, DirectoryFlushFails,
                         ::testing::Values(FailedFlush{"SpyFileEIO", kSpyFileName, EIO},
                                           FailedFlush{"SpyFileENOSPC", kSpyFileName, ENOSPC},
                                           FailedFlush{"GameInfoEIO", "KR-INFO.1", EIO},
                                           FailedFlush{"GameInfoENOSPC", "KR-INFO.1", ENOSPC}),
                         [](const ::testing::TestParamInfo<FailedFlush>& row) {
                             return row.param.name;
                         });

}  // namespace
