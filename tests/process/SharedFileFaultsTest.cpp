// The shared files under the failures a sysop's machine deals out, each
// made from outside the built door as it happens there: a directory read
// that fails (strace fault injection), a file size limit reached in the
// middle of an append (prlimit), symbolic links at the scratch and lock
// names, host files that may only be read, a spy whose location is no
// planet, and a node stopped while it holds the shared lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "os/FileLock.h"
#include "spy/SpyRecords.h"
#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"

namespace {

using doortest::Door;
using doortest::DoorOptions;
using menutest::ReadFile;
using menutest::WriteFile;

using doortest::kStrace;
constexpr const char* kPrlimit = "/usr/bin/prlimit";

// Keys of a visit that hires a spy on B2 under a random codename and quits.
const std::string kHireAndQuit = "Hb2\rQ";

std::string Message(uint8_t recipient, uint8_t other, uint8_t kind, int32_t data) {
    auto bytes = EncodeMessage(MessageStackEntry{recipient, other, kind, data});
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The sample world in a directory of its own, the caller's security level at
// 40 so that every draw of the entry pass tells the planet's owner.
class SharedFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        world_.info.SecurityLevel = 40;
        InDir([&] {
            menutest::WriteWorld(world_);
            menutest::WriteInfoFile(world_.info, 1);
        });
    }
    template <typename F>
    void InDir(F f) {
        const std::string old = std::filesystem::current_path().string();
        std::filesystem::current_path(dir_.path());
        f();
        std::filesystem::current_path(old);
    }
    std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
    std::string Read(const std::string& name) const { return ReadFile(Path(name)); }
    void Write(const std::string& name, const std::string& bytes) const {
        WriteFile(Path(name), bytes);
    }
    bool Exists(const std::string& path) const {
        return std::filesystem::symlink_status(path).type() !=
               std::filesystem::file_type::not_found;
    }
    std::string Info() const { return Read("KR-INFO.1"); }

    menutest::World world_ = menutest::SampleWorld();
    menutest::TempDir dir_;
    menutest::TempDir outside_;  // where a link leads: never to be written
};

// Four idle foreign spies on planets of the ally and the stranger: the entry
// pass keeps their bytes and posts one sighting for each.
const std::vector<SpyRecord> kForeignSpies = {
    spytest::Spy("Mantis", 3, 1, menutest::kAllyHome),
    spytest::Spy("Raven", 3, 1, menutest::kPlus20),
    spytest::Spy("Ghost", 2, 1, menutest::kSeven),
    spytest::Spy("Lynx", 2, 1, menutest::kStrangerHome),
};
const std::string kSightings = Message(menutest::kAlly, 0, MsgSpySighted, 0) +
                               Message(menutest::kAlly, 0, MsgSpySighted, 0) +
                               Message(menutest::kStranger, 0, MsgSpySighted, 0) +
                               Message(menutest::kStranger, 0, MsgSpySighted, 0);

// The directory read that fails, at each of the visit's reads of "." in
// turn: the opening of the directory, or the reading of its entries once it
// is open. The door stops with that errno or gets through, and the foreign
// spies and the old messages are there after every run.
struct FailedRead {
    const char* call;  // the system call that fails
    int code;          // with this errno
};

void PrintTo(const FailedRead& c, std::ostream* os) {
    *os << c.call << " " << strerrorname_np(c.code);
}

class DirectoryReadFails : public SharedFiles, public ::testing::WithParamInterface<FailedRead> {};

TEST_P(DirectoryReadFails, NothingIsCreatedCutOrDeletedOnAGuess) {
    if (!std::filesystem::exists(kStrace))
        GTEST_SKIP() << "strace is not installed";
    const int code = GetParam().code;
    const std::string call = GetParam().call;
    const std::string spies = spytest::Bytes(kForeignSpies);
    const std::string oldMessages = Message(9, 9, 200, 1) + Message(9, 9, 200, 2);
    const std::string info = Info();
    int injected = 0;
    bool through = false;
    for (int n = 1; n <= 80 && !through; ++n) {
        Write("KR-INFO.1", info);
        Write(kSpyFileName, spies);
        Write("MSGSTACK.KR", oldMessages);
        std::filesystem::remove(Path("ZEVUR.TMP"));
        const std::string trace = Path("trace.txt");
        DoorOptions options;
        options.prefix = {kStrace,
                          "-f",
                          "-qq",
                          "-o",
                          trace,
                          "-P",
                          ".",
                          "-e",
                          "trace=" + call,
                          "-e",
                          "inject=" + call + ":error=" + std::string(strerrorname_np(code)) +
                              ":when=" + std::to_string(n)};
        Door door(dir_.path(), kHireAndQuit, options);
        const std::string got = door.Received();
        const int exit = door.Wait();
        const bool hit = ReadFile(trace).find("(INJECTED)") != std::string::npos;
        through = !hit;
        if (hit)
            ++injected;

        ASSERT_TRUE(exit == 0 || exit == code) << "read #" << n << ": exit " << exit;
        const std::string now = Read(kSpyFileName);
        ASSERT_EQ(now.substr(0, spies.size()), spies) << "read #" << n << " lost spies";
        ASSERT_TRUE(now.size() == spies.size() || now.size() == spies.size() + kSpyRecordSize)
            << "read #" << n;
        const std::string stack = Read("MSGSTACK.KR");
        ASSERT_EQ(stack.substr(0, oldMessages.size()), oldMessages) << "read #" << n;
        ASSERT_LE(stack.size(), oldMessages.size() + kSightings.size()) << "read #" << n;
        if (exit == 0) {
            // A read that failed and did not stop the door changed nothing
            // of what the visit did (only the flush of a rename needs one).
            EXPECT_EQ(now.size(), spies.size() + kSpyRecordSize) << "read #" << n << "\n"
                                                                 << ReadFile(trace) << got;
            EXPECT_EQ(stack, oldMessages + kSightings) << "read #" << n;
        } else {
            EXPECT_NE(door.Screen().find("Runtime error " + std::to_string(code)),
                      std::string::npos)
                << "read #" << n;
        }
    }
    EXPECT_TRUE(through);
    // The directory is scanned once and its names kept while it is
    // unchanged; the visit's own replacements (ZEVUR.DAT, KR-INFO.1) change
    // it, so the scan is made again after them.
    EXPECT_GE(injected, 2) << "the visit reads the directory more often than that";
    RecordProperty("failed_reads", injected);
}

INSTANTIATE_TEST_SUITE_P(Errors, DirectoryReadFails,
                         ::testing::Values(FailedRead{"openat", EIO}, FailedRead{"openat", EMFILE},
                                           FailedRead{"openat", ENFILE},
                                           FailedRead{"openat", ENOMEM},
                                           FailedRead{"getdents64", EIO}),
                         [](const ::testing::TestParamInfo<FailedRead>& row) {
                             const std::string code = strerrorname_np(row.param.code);
                             return std::string(row.param.call) == "openat"
                                        ? code
                                        : std::string(row.param.call) + code;
                         });

// A file size limit that lets only part of an append through.
struct PartialAppend {
    const char* name;
    const char* file;  // the file that is appended to and must stay as it was
    std::string keys;
};

void PrintTo(const PartialAppend& c, std::ostream* os) {
    *os << c.name;
}

class AppendCutShort : public SharedFiles, public ::testing::WithParamInterface<PartialAppend> {};

TEST_P(AppendCutShort, LeavesTheFileAsItWasAndTheNextVisitGoesOn) {
    if (!std::filesystem::exists(kPrlimit))
        GTEST_SKIP() << "prlimit is not installed";
    const PartialAppend& c = GetParam();
    // The appended file is the largest the door writes, so the limit
    // falls in the middle of its append alone.
    std::vector<SpyRecord> spies;
    std::string messages;
    if (std::string(c.file) == kSpyFileName) {
        for (int i = 0; i < 150; ++i)
            spies.push_back(spytest::Spy("Idle" + std::to_string(i), 3, 1, menutest::kEight));
    } else {
        spies.push_back(spytest::Spy("Seen", 3, 1, menutest::kAllyHome));
        for (int i = 0; i < 500; ++i) messages += Message(9, 9, 200, i);
    }
    const std::string spyBytes = spytest::Bytes(spies);
    Write(kSpyFileName, spyBytes);
    if (!messages.empty())
        Write("MSGSTACK.KR", messages);
    const std::string before = Read(c.file);
    const std::string info = Info();

    DoorOptions options;
    options.prefix = {kPrlimit, "--fsize=" + std::to_string(before.size() + 5), "--"};
    options.screenDump = false;
    {
        Door door(dir_.path(), c.keys, options);
        door.Received();
        EXPECT_EQ(door.Wait(), EFBIG) << door.Output();
    }
    EXPECT_EQ(Read(c.file), before);
    EXPECT_EQ(Info(), info);

    Door again(dir_.path(), c.keys);
    again.Received();
    EXPECT_EQ(again.Wait(), 0) << again.Output();
    EXPECT_GT(Read(c.file).size(), before.size());
    EXPECT_EQ(Read(c.file).substr(0, before.size()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AppendCutShort,
    ::testing::Values(PartialAppend{"HireToSpyFile", kSpyFileName, kHireAndQuit},
                      PartialAppend{"SightingToMessageStack", "MSGSTACK.KR", "Q"}),
    [](const ::testing::TestParamInfo<PartialAppend>& row) { return row.param.name; });

// A symbolic link at a name the door makes or locks.
struct LinkCase {
    const char* name;
    const char* link;   // the name in the game directory
    bool targetExists;  // the link leads to an existing file (else to nothing)
    int exit;           // the door's exit code
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkAtName : public SharedFiles, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkAtName, NothingIsWrittenOrCreatedOutsideTheDirectory) {
    const LinkCase& c = GetParam();
    const std::string spies = spytest::Bytes(kForeignSpies);
    Write(kSpyFileName, spies);
    const std::string target = outside_.path() + "/target";
    if (c.targetExists)
        WriteFile(target, "outside");
    std::filesystem::create_symlink(target, Path(c.link));

    Door door(dir_.path(), "Q");
    door.Received();
    EXPECT_EQ(door.Wait(), c.exit) << door.Output();

    if (c.targetExists) {
        EXPECT_EQ(ReadFile(target), "outside");
    } else {
        EXPECT_FALSE(Exists(target));
    }
    EXPECT_EQ(Read(kSpyFileName), spies);
    for (const char* data : {kSpyFileName, "KR-INFO.1"})
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Path(data))))
            << data << " is no plain file";
    if (c.exit == 0) {
        EXPECT_EQ(Read("MSGSTACK.KR"), kSightings);
        EXPECT_EQ(Info(), FormatGameInfo(world_.info));
    } else {
        EXPECT_NE(door.Screen().find("Runtime error " + std::to_string(c.exit)), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, LinkAtName,
    ::testing::Values(LinkCase{"SpyScratchToFile", "ZEVUR.TMP", true, 0},
                      LinkCase{"SpyScratchToNothing", "ZEVUR.TMP", false, 0},
                      LinkCase{"InfoScratchToFile", "KR-INFO.1.TMP", true, 0},
                      LinkCase{"InfoScratchToNothing", "KR-INFO.1.TMP", false, 0},
                      LinkCase{"LockToFile", "ZEVUR.LCK", true, ELOOP},
                      LinkCase{"LockToNothing", "ZEVUR.LCK", false, ELOOP},
                      LinkCase{"NewMessageStackToNothing", "MSGSTACK.KR", false, ELOOP}),
    [](const ::testing::TestParamInfo<LinkCase>& row) { return row.param.name; });

TEST_F(SharedFiles, ReplacedFilesKeepTheirPermissions) {
    Write(kSpyFileName, spytest::Bytes(kForeignSpies));
    ASSERT_EQ(chmod(Path(kSpyFileName).c_str(), 0640), 0);
    ASSERT_EQ(chmod(Path("KR-INFO.1").c_str(), 0604), 0);
    Door door(dir_.path(), "Q");
    door.Received();
    ASSERT_EQ(door.Wait(), 0) << door.Output();
    struct stat st;
    ASSERT_EQ(stat(Path(kSpyFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat(Path("KR-INFO.1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(SharedFiles, HostFilesThatMayOnlyBeReadAreEnough) {
    for (const char* name : {"PLANETS.KR", "USERS.KR", "ALLIES.DAT", "GALAXY.KR"})
        ASSERT_EQ(chmod(Path(name).c_str(), 0444), 0) << name;
    DoorOptions options;
    options.withoutFileRights = true;
    // Hire on B2 (the planet list), his report (planet and owner), quit.
    Door door(dir_.path(), kHireAndQuit.substr(0, 4) + "RQ", options);
    const std::string got = door.Received();
    ASSERT_EQ(door.Wait(), 0) << door.Output();
    EXPECT_NE(got.find("reporting for duty"), std::string::npos) << got;
    EXPECT_NE(got.find("Dark Lord"), std::string::npos) << got;  // the owner in the report
}

// A spy whose location is no planet: nobody owns it, so the draw tells
// nobody, whatever planet the pass read before him.
class StrayLocation : public SharedFiles, public ::testing::WithParamInterface<int> {};

TEST_P(StrayLocation, HasNoOwnerToTell) {
    Write(kSpyFileName,
          spytest::Bytes({spytest::Spy("Seen", 3, 1, menutest::kAllyHome),
                          spytest::Spy("Stray", 3, 1, static_cast<uint8_t>(GetParam()))}));
    Door door(dir_.path(), "Q");
    door.Received();
    ASSERT_EQ(door.Wait(), 0) << door.Output();
    EXPECT_EQ(Read("MSGSTACK.KR"), Message(menutest::kAlly, 0, MsgSpySighted, 0));
}

INSTANTIATE_TEST_SUITE_P(Locations, StrayLocation, ::testing::Values(100, 200, 255),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return "Location" + std::to_string(row.param);
                         });

// A node that holds the shared lock and is stopped (SIGSTOP): a process of
// its own that took the lock on the directory's ZEVUR.LCK.
class StoppedHolder {
  public:
    explicit StoppedHolder(const std::string& dir) {
        pid_ = fork();
        if (pid_ == 0) {
            // Nothing of the test's own, a caller's connection above all,
            // stays open in the holder.
            close_range(3, ~0U, 0);
            if (chdir(dir.c_str()) != 0)
                _exit(1);
            try {
                FileLock lock(kSharedLockName);
                raise(SIGSTOP);
            } catch (...) {
            }
            _exit(0);
        }
        int status = 0;
        stopped_ = pid_ > 0 && waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    ~StoppedHolder() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool stopped() const { return stopped_; }

  private:
    pid_t pid_ = -1;
    bool stopped_ = false;
};

TEST_F(SharedFiles, AStoppedLockHolderEndsTheWaitWithItsRuntimeError) {
    const std::string spies = spytest::Bytes(kForeignSpies);
    Write(kSpyFileName, spies);
    const std::string info = Info();
    StoppedHolder holder(dir_.path());
    ASSERT_TRUE(holder.stopped());
    Door door(dir_.path(), "Q");
    door.Received();
    EXPECT_EQ(door.Wait(), kErrorLockTimeout) << door.Output();
    EXPECT_NE(door.Screen().find("Runtime error 110"), std::string::npos) << door.Screen();
    EXPECT_EQ(Read(kSpyFileName), spies);
    EXPECT_EQ(Info(), info);
}

TEST_F(SharedFiles, AHangUpDuringTheLockWaitIsANormalEnd) {
    Write(kSpyFileName, spytest::Bytes(kForeignSpies));
    // A flag line of "y" comes back as "N" only if the file is written back.
    std::string info = FormatGameInfo(world_.info);
    const size_t flag = info.find("\r\nN\r\n");
    ASSERT_NE(flag, std::string::npos);
    info[flag + 2] = 'y';
    Write("KR-INFO.1", info);
    StoppedHolder holder(dir_.path());
    ASSERT_TRUE(holder.stopped());
    Door door(dir_.path(), "");
    ASSERT_TRUE(door.InSystemCall(SYS_fcntl)) << "the door never waited for the lock";
    ASSERT_EQ(kill(door.pid(), SIGHUP), 0);
    EXPECT_EQ(door.Wait(), 0) << door.Output();
    EXPECT_EQ(Info(), FormatGameInfo(world_.info));
    EXPECT_EQ(Read(kSpyFileName), spytest::Bytes(kForeignSpies));
    EXPECT_FALSE(Exists(Path("MSGSTACK.KR")));
}

TEST_F(SharedFiles, ACallerWhoHangsUpDuringTheLockWaitIsANormalEnd) {
    std::string info = FormatGameInfo(world_.info);
    const size_t flag = info.find("\r\nN\r\n");
    ASSERT_NE(flag, std::string::npos);
    info[flag + 2] = 'y';  // comes back as "N" only if the file is written back
    Write("KR-INFO.1", info);
    Door door(dir_.path(), "H");
    std::string got;
    ASSERT_TRUE(door.ReadUntil("start out", got)) << got;
    // Another node takes the lock and stops; the hire must wait to store.
    StoppedHolder holder(dir_.path());
    ASSERT_TRUE(holder.stopped());
    door.Send("b2\r");
    ASSERT_TRUE(door.InSystemCall(SYS_fcntl)) << "the hire never waited for the lock";
    door.HangUp();
    EXPECT_EQ(door.Wait(), 0) << door.Output();
    // The spy was not stored, so he was not paid for.
    EXPECT_EQ(Info(), FormatGameInfo(world_.info));
    EXPECT_FALSE(Exists(Path(kSpyFileName)));
}

}  // namespace
