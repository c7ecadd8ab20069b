// What another local user can do to a node, tried the way a hostile
// neighbour on the BBS machine tries it: a second, unprivileged user made by
// the test, who can read the game directory, takes read locks on the door's
// files, and plants links and files where a sysop let everybody write (a
// sticky directory). The door runs as root without the right to override
// file permissions, so that modes hold for it as for any node's user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "monitor/MonitorPath.h"
#include "spy/SpyRecords.h"
#include "tests/support/DoorRun.h"
#include "tests/support/HolderProcess.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/MonitorWait.h"
#include "tests/support/OtherUser.h"
#include "tests/support/SpyFixtures.h"

namespace {

using doortest::Door;
using doortest::DoorOptions;
using menutest::ReadFile;
using menutest::WriteFile;

// Spies on other players' planets: the entry pass posts sightings, so the
// visit makes MSGSTACK.KR as well.
const std::vector<SpyRecord> kForeignSpies = {
    spytest::Spy("Mantis", 3, 1, menutest::kAllyHome),
    spytest::Spy("Lynx", 2, 1, menutest::kStrangerHome),
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A read lock as any reader can take it: a read-only descriptor and lockf's
// shared lock (a POSIX record lock, which the door's locks conflict with).
bool ReadLock(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_SETLK, &lock) == 0;
}

class OtherUserAtTheNode : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!user_.made())
            GTEST_SKIP() << "no second user can be made (not root, or no useradd)";
        world_.info.SecurityLevel = 40;  // every draw of the entry pass tells the owner
        menutest::WriteWorldIn(dir_.path(), world_);
        WriteFile(Path(kSpyFileName), spytest::Bytes(kForeignSpies));
        // The game directory as a BBS keeps it: readable by every local user.
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    }
    std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
    // A visit that quits at once; its exit code.
    int Visit(DoorOptions options = {}) {
        options.withoutFileRights = true;
        Door door(dir_.path(), "Q", options);
        door.Received();
        const int exit = door.Wait();
        screen_ = door.Output();
        return exit;
    }
    // Waits until the door blocks in the lock wait of the call log (an
    // open-file-description lock that waits), or the deadline passes.
    static bool InLogLockWait(pid_t pid) {
        const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
        const std::string want = std::to_string(SYS_fcntl) + " ";
        const std::string setlkw = " 0x" + ToHex(F_OFD_SETLKW) + " ";
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(doortest::kDeadlineMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string now = ReadFile(path);
            if (now.rfind(want, 0) == 0 && now.find(setlkw) != std::string::npos)
                return true;
            usleep(5000);
        }
        return false;
    }
    static std::string ToHex(int value) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", value);
        return text;
    }

    OtherUser user_;
    menutest::World world_ = menutest::SampleWorld();
    menutest::TempDir dir_;
    menutest::TempDir outside_;  // the door user's own files, where links lead
    menutest::TempDir shared_;   // a directory where everybody may make files
    std::string screen_;         // what the last visit said on standard error
};

TEST_F(OtherUserAtTheNode, TheDoorsFilesArePrivateSoNoReadLockStopsACall) {
    ASSERT_EQ(Visit(), 0) << screen_;
    // Made by the door in a directory its group cannot write: its user's alone.
    for (const char* name : {"ZEVUR.LOG", "ZEVUR.LCK", "ZEVUR-N1.LCK", "MSGSTACK.KR"})
        EXPECT_EQ(ModeOf(Path(name)), 0600u) << name;

    for (const char* name : {"ZEVUR.LOG", "ZEVUR.LCK", "ZEVUR-N1.LCK"}) {
        HolderProcess holder(user_.Holding([&] { return ReadLock(Path(name)); }));
        EXPECT_FALSE(holder.took()) << "another user holds a read lock on " << name;
        const std::string logBefore = ReadFile(Path("ZEVUR.LOG"));
        EXPECT_EQ(Visit(), 0) << name << "\n" << screen_;
        const std::string logAfter = ReadFile(Path("ZEVUR.LOG"));
        EXPECT_NE(logAfter.find("call end: quit, exit 0", logBefore.size()), std::string::npos)
            << name << "\n"
            << logAfter;
    }
}

TEST_F(OtherUserAtTheNode, FilesMadeInAGroupsDirectoryAreTheGroups) {
    // A sysop's shared game directory: its group may write, and new files
    // take its group (set-group-ID).
    ASSERT_EQ(chown(dir_.path().c_str(), 0, user_.gid()), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 02775), 0);
    ASSERT_EQ(Visit(), 0) << screen_;
    for (const char* name : {"ZEVUR.LOG", "ZEVUR.LCK", "ZEVUR-N1.LCK", "MSGSTACK.KR"}) {
        struct stat st {};
        ASSERT_EQ(lstat(Path(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << name;
        EXPECT_EQ(st.st_gid, user_.gid()) << name;
    }
}

// A log left readable by an older version (or a member of a shared group)
// may still be read-locked; the call never waits on it for long, and says
// once that its lines are lost.
TEST_F(OtherUserAtTheNode, AReadLockOnTheLogDropsItsLinesAndTheCallGoesOn) {
    WriteFile(Path("ZEVUR.LOG"), "");
    ASSERT_EQ(chmod(Path("ZEVUR.LOG").c_str(), 0644), 0);
    HolderProcess holder(user_.Holding([&] { return ReadLock(Path("ZEVUR.LOG")); }));
    ASSERT_TRUE(holder.took());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Visit(), 0) << screen_;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(screen_.find("Warning: the call log is not written: lock"), std::string::npos)
        << screen_;
    EXPECT_EQ(ReadFile(Path("ZEVUR.LOG")), "");
    // One wait of the bound for the first line, none for the others.
    EXPECT_LT(took, std::chrono::seconds(30));
    RecordProperty(
        "visit_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST_F(OtherUserAtTheNode, SigtermEndsTheWaitForTheLogAtOnceAsANormalEnd) {
    WriteFile(Path("ZEVUR.LOG"), "");
    ASSERT_EQ(chmod(Path("ZEVUR.LOG").c_str(), 0644), 0);
    HolderProcess holder(user_.Holding([&] { return ReadLock(Path("ZEVUR.LOG")); }));
    ASSERT_TRUE(holder.took());
    DoorOptions options;
    options.withoutFileRights = true;
    Door door(dir_.path(), "", options);
    ASSERT_TRUE(InLogLockWait(door.pid())) << "the door never waited for the log";
    ASSERT_EQ(kill(door.pid(), SIGTERM), 0);
    EXPECT_EQ(door.Wait(), 0) << door.Output();
    EXPECT_NE(door.Output().find("the wait was ended by a hang-up"), std::string::npos)
        << door.Output();
    // The normal end: the game info was written back.
    EXPECT_EQ(ReadFile(Path("KR-INFO.1")), FormatGameInfo(world_.info));
}

// What another user leaves at the name of a log in a directory where
// everybody may make files (sticky, as /tmp).
enum class Planted { LinkToFile, LinkToNothing, FileOfHis };

struct PlantedLog {
    const char* name;
    bool debugLog;  // DEBUG.LOG in the game directory, else the ZEVUR_LOG file
    Planted planted;
    int exit;  // DEBUG.LOG stops the call with a run-time error; the call log never
    const char* shown;
};

void PrintTo(const PlantedLog& c, std::ostream* os) {
    *os << c.name;
}

class PlantedAtALog : public OtherUserAtTheNode,
                      public ::testing::WithParamInterface<PlantedLog> {};

TEST_P(PlantedAtALog, NothingIsWrittenThroughItOrIntoHisFile) {
    const PlantedLog& c = GetParam();
    // Where the link leads: a file of the door's user (its ~/.bashrc).
    const std::string victim = outside_.path() + "/bashrc";
    WriteFile(victim, "# the door user's shell start-up\n");
    std::string sticky = dir_.path();
    DoorOptions options;
    if (c.debugLog) {
        options.args = {"/DEBUG"};
    } else {
        sticky = shared_.path();
        options.env = {{"ZEVUR_LOG", sticky + "/door.log"}};
    }
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    const std::string at = sticky + (c.debugLog ? "/DEBUG.LOG" : "/door.log");
    const std::string nowhere = outside_.path() + "/made";
    ASSERT_TRUE(user_.As([&] {
        switch (c.planted) {
            case Planted::LinkToFile:
                return symlink(victim.c_str(), at.c_str()) == 0;
            case Planted::LinkToNothing:
                return symlink(nowhere.c_str(), at.c_str()) == 0;
            case Planted::FileOfHis: {
                const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                return fd >= 0 && fchmod(fd, 0666) == 0 && close(fd) == 0;
            }
        }
        return false;
    }));

    options.withoutFileRights = true;
    Door door(dir_.path(), "Q", options);
    const std::string got = door.Received();
    EXPECT_EQ(door.Wait(), c.exit) << door.Output();
    // Said on standard error (the caller's link is another descriptor).
    EXPECT_NE(door.Output().find(c.shown), std::string::npos) << door.Output();
    EXPECT_EQ(ReadFile(victim), "# the door user's shell start-up\n");
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    if (c.planted == Planted::FileOfHis) {
        EXPECT_EQ(ReadFile(at), "");
    }
    if (c.exit == 0) {
        EXPECT_NE(got.find("Your Command"), std::string::npos) << "the call did not go on";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Logs, PlantedAtALog,
    ::testing::Values(
        PlantedLog{"CallLogLinkToFile", false, Planted::LinkToFile, 0, "is a symbolic link"},
        PlantedLog{"CallLogLinkToNothing", false, Planted::LinkToNothing, 0, "is a symbolic link"},
        PlantedLog{"CallLogFileOfHis", false, Planted::FileOfHis, 0, "belongs to user"},
        PlantedLog{"DebugLogLinkToFile", true, Planted::LinkToFile, ELOOP, "Runtime error 40"},
        PlantedLog{"DebugLogLinkToNothing", true, Planted::LinkToNothing, ELOOP,
                   "Runtime error 40"},
        PlantedLog{"DebugLogFileOfHis", true, Planted::FileOfHis, EPERM, "belongs to user"}),
    [](const ::testing::TestParamInfo<PlantedLog>& row) { return row.param.name; });

// The monitor directory's parent is writable by another user and not
// sticky (a sysop's mistake). While the door is between the bind of its
// socket and what follows, he renames the door's directory away and puts a
// link in its place, into a directory of his whose socket name leads to a
// file of the door's user. The door changes nothing through the link, and its
// socket stays in the directory it checked.
TEST_F(OtherUserAtTheNode, TheMonitorSocketStaysInTheDirectoryThatWasChecked) {
    if (!std::filesystem::exists(doortest::kStrace))
        GTEST_SKIP() << "strace is not installed";
    const std::string parent = shared_.path();
    ASSERT_EQ(chmod(parent.c_str(), 0777), 0);
    const std::string monitors = parent + "/monitors";
    const std::string moved = parent + "/moved";
    const std::string his = parent + "/his";
    const std::optional<std::string> key = GameDirKeyOf(dir_.path());
    ASSERT_TRUE(key);
    const std::string name = MonitorSocketName(*key, 1);
    const std::string victim = outside_.path() + "/bashrc";
    WriteFile(victim, "# the door user's shell start-up\n");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    ASSERT_EQ(chmod(outside_.path().c_str(), 0755), 0);

    DoorOptions options;
    options.withoutFileRights = true;
    options.env = {{"ZEVUR_MONITOR_DIR", monitors}};
    // Two seconds after the bind returns: time for the swap.
    options.prefix = {doortest::kStrace,
                      "-f",
                      "-qq",
                      "-o",
                      "/dev/null",
                      "-e",
                      "trace=bind",
                      "-e",
                      "inject=bind:delay_exit=2000000"};
    Door door(dir_.path(), "", options);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(doortest::kDeadlineMs);
    while (ModeOf(monitors + "/" + name) == 0 && std::chrono::steady_clock::now() < deadline)
        usleep(2000);
    ASSERT_NE(ModeOf(monitors + "/" + name), 0u) << "the door never bound its socket";
    ASSERT_TRUE(user_.As([&] {
        return rename(monitors.c_str(), moved.c_str()) == 0 && mkdir(his.c_str(), 0755) == 0 &&
               symlink(victim.c_str(), (his + "/" + name).c_str()) == 0 &&
               symlink(his.c_str(), monitors.c_str()) == 0;
    }));
    std::string got;
    ASSERT_TRUE(door.ReadUntil("Your Command", got)) << got;

    EXPECT_EQ(ModeOf(victim), 0644u) << "a file of the door's user was changed through a link";
    struct stat st {};
    ASSERT_EQ(lstat((moved + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    door.Send("Q");
    door.Received();
    EXPECT_EQ(door.Wait(), 0) << door.Output();
    EXPECT_EQ(ModeOf(moved + "/" + name), 0u) << "the door left its socket behind";
    EXPECT_EQ(ReadFile(victim), "# the door user's shell start-up\n");
    EXPECT_EQ(ModeOf(victim), 0644u);
}

// A signal that cuts the node lock's attempt short (injected with strace on
// every attempt): a normal end that touches nothing, not the exit code of a
// node in use.
TEST_F(OtherUserAtTheNode, AnInterruptedNodeLockIsANormalEnd) {
    if (!std::filesystem::exists(doortest::kStrace))
        GTEST_SKIP() << "strace is not installed";
    WriteFile(Path("ZEVUR-N1.LCK"), "");
    const std::string info = ReadFile(Path("KR-INFO.1"));
    const std::string spies = ReadFile(Path(kSpyFileName));
    DoorOptions options;
    options.prefix = {doortest::kStrace,
                      "-f",
                      "-qq",
                      "-o",
                      "/dev/null",
                      "-P",
                      Path("ZEVUR-N1.LCK"),
                      "-e",
                      "trace=fcntl",
                      "-e",
                      "inject=fcntl:error=EINTR"};
    EXPECT_EQ(Visit(options), 0) << screen_;
    EXPECT_NE(screen_.find("Node 1: taking the node was interrupted"), std::string::npos)
        << screen_;
    const std::string log = ReadFile(Path("ZEVUR.LOG"));
    EXPECT_NE(log.find("call end: interrupted while taking the node, exit 0"), std::string::npos)
        << log;
    EXPECT_EQ(ReadFile(Path("KR-INFO.1")), info);
    EXPECT_EQ(ReadFile(Path(kSpyFileName)), spies);
    EXPECT_FALSE(std::filesystem::exists(Path("MSGSTACK.KR")));
}

// A link at a name the door creates, whose target the door may not reach
// (as the kernel's protected_symlinks makes of another user's link in a
// sticky directory): the documented error 40, not 13.
class UnreachableLinkAt : public OtherUserAtTheNode,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(UnreachableLinkAt, IsRuntimeError40) {
    const std::string name = GetParam();
    // Where the link leads: into a directory of the other user's that the
    // door cannot enter.
    const std::string closed = shared_.path() + "/closed";
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    ASSERT_EQ(chown(closed.c_str(), user_.uid(), user_.gid()), 0);
    ASSERT_EQ(chmod(shared_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 01777), 0);
    ASSERT_TRUE(
        user_.As([&] { return symlink((closed + "/x").c_str(), Path(name).c_str()) == 0; }));
    DoorOptions options;
    options.args = {"/DEBUG"};
    EXPECT_EQ(Visit(options), ELOOP) << screen_;
    EXPECT_NE(screen_.find("Runtime error 40"), std::string::npos) << screen_;
    EXPECT_FALSE(user_.As([&] { return access((closed + "/x").c_str(), F_OK) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Names, UnreachableLinkAt,
                         ::testing::Values("MSGSTACK.KR", "DEBUG.LOG", "ZEVUR.LCK"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                             std::string name = row.param;
                             name.erase(name.find('.'), 1);
                             return name;
                         });

// A door run as another user (its own game and monitor directories), and
// zevur-monitor run as root with that user's monitor directory: the listing
// shows the node and --view attaches to it.
TEST_F(OtherUserAtTheNode, RootWatchesAnotherUsersDoors) {
    if (!std::filesystem::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "setpriv is not installed";
    const std::string monitors = shared_.path() + "/monitors";
    ASSERT_EQ(chmod(shared_.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(monitors.c_str(), 0700), 0);
    ASSERT_EQ(chown(monitors.c_str(), user_.uid(), user_.gid()), 0);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        ASSERT_EQ(chown(entry.path().c_str(), user_.uid(), user_.gid()), 0);
    ASSERT_EQ(chown(dir_.path().c_str(), user_.uid(), user_.gid()), 0);
    DoorOptions options;
    options.env = {{"ZEVUR_MONITOR_DIR", monitors}};
    options.prefix = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user_.uid()),
                      "--regid=" + std::to_string(user_.gid()), "--clear-groups"};
    Door door(dir_.path(), "", options);
    std::string got;
    ASSERT_TRUE(door.ReadUntil("Your Command", got)) << got << door.Output();
    ASSERT_TRUE(doortest::WaitForMonitorNode(
        monitors, dir_.path(), 1,
        std::chrono::steady_clock::now() + std::chrono::milliseconds(doortest::kDeadlineMs)))
        << "the door never offered its monitor socket";

    const std::string out = shared_.path() + "/listing.txt";
    const std::string command = "ZEVUR_MONITOR_DIR=" + monitors +
                                " " ZEVUR_BUILD_DIR "/zevur-monitor --dir " + dir_.path() + " >" +
                                out + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(out);
    const std::string listing = ReadFile(out);
    EXPECT_NE(listing.find("fd:3"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("not allowed"), std::string::npos) << listing;
    door.Send("Q");
    door.Received();
    EXPECT_EQ(door.Wait(), 0) << door.Output();
}

}  // namespace
