// Names another local user (or a faulty environment) plants at the game's
// files: a symbolic link in a sticky directory everybody may write, a
// second hard link to a file of the door's user, a FIFO, a directory. The
// door must never write through such a name into a file of its user, and
// never wait on it; the sysop's own links still work.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "spy/SpyRecords.h"
#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"

namespace {

using doortest::Door;
using doortest::DoorOptions;
using menutest::ReadFile;
using menutest::WriteFile;

// The unprivileged user of the host (nobody) plants the names: a forked
// child takes its ids, so nothing on the host changes.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// Spies on other players' planets with a high security level: the entry
// pass posts sightings, so every visit opens MSGSTACK.KR too.
const std::vector<SpyRecord> kForeignSpies = {
    spytest::Spy("Mantis", 3, 1, menutest::kAllyHome),
    spytest::Spy("Lynx", 2, 1, menutest::kStrangerHome),
};

// The names, and how a visit that quits at once ends with a directory at the
// name: a directory is no file, so where the name may be missing the visit
// plays (ZEVUR.DAT: no spies; USERS.KR: only a report or a catch reads a
// player), and where it is opened or made it is error 21.
struct GameName {
    const char* name;
    int directoryExit;
};
const GameName kNames[] = {
    {"MSGSTACK.KR", 21}, {"ZEVUR.DAT", 0},   {"PLANETS.KR", 21}, {"USERS.KR", 0},
    {"GALAXY.KR", 21},   {"ALLIES.DAT", 21}, {"KR-INFO.1", 21},
};

// Who made the link at the name, and where.
enum class Planter {
    OtherUserInShared,  // another user, in a sticky directory everybody may write
    DoorUserInShared,   // the door's user (the directory's owner), there
    DoorUserInOwn,      // the door's user, in a directory only he may write
};

struct LinkCase {
    const char* name;
    Planter planter;
};

std::string PlanterText(Planter planter) {
    switch (planter) {
        case Planter::OtherUserInShared:
            return "OtherUserInShared";
        case Planter::DoorUserInShared:
            return "DoorUserInShared";
        case Planter::DoorUserInOwn:
            return "DoorUserInOwn";
    }
    return "?";
}

std::string Safe(std::string name) {
    for (char& c : name)
        if (c == '.' || c == '-')
            c = '_';
    return name;
}

// symlink(target, path) as the other user; false when it could not be made.
bool SymlinkAsOtherUser(const std::string& target, const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        const bool ok = setgroups(0, nullptr) == 0 &&
                        setresgid(kOtherGroup, kOtherGroup, kOtherGroup) == 0 &&
                        setresuid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
                        symlink(target.c_str(), path.c_str()) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

class PlantedNames : public ::testing::Test {
  protected:
    void SetUp() override {
        world_.info.SecurityLevel = 40;  // every draw of the entry pass tells the owner
        menutest::WriteWorldIn(dir_.path(), world_);
        WriteFile(Path("ZEVUR.DAT"), spytest::Bytes(kForeignSpies));
        // A message stack as the host game leaves it, so that the door
        // opens it in place (an absent one is created, never through a link).
        WriteFile(Path("MSGSTACK.KR"), std::string("\x05\x00\x65\x00\x00\x00\x00", 7));
    }
    std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
    // A visit that quits at once; its exit code and what it said.
    int Visit(std::string& output, double* seconds = nullptr) {
        DoorOptions options;
        options.withoutFileRights = true;
        const auto start = std::chrono::steady_clock::now();
        Door door(dir_.path(), "Q", options);
        door.Received();
        const int exit = door.Wait();
        if (seconds != nullptr)
            *seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        output = door.Output();
        return exit;
    }
    // Moves the file at `name` out to the door user's own directory, where
    // it is the victim a link leads to; its path there.
    std::string MoveOut(const std::string& name) {
        const std::string victim = outside_.path() + "/" + name;
        EXPECT_EQ(rename(Path(name).c_str(), victim.c_str()), 0) << name;
        return victim;
    }

    menutest::World world_ = menutest::SampleWorld();
    menutest::TempDir dir_;
    menutest::TempDir outside_;  // the door user's own files, where links lead
};

class LinkAtAName : public PlantedNames, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkAtAName, IsFollowedOnlyWhereTheKernelsRuleWouldFollowIt) {
    const LinkCase c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "planting a link as a second user needs root (setresuid)";
    const bool shared = c.planter != Planter::DoorUserInOwn;
    ASSERT_EQ(chmod(dir_.path().c_str(), shared ? 01777 : 0755), 0);
    const std::string victim = MoveOut(c.name);
    const std::string before = ReadFile(victim);
    if (c.planter == Planter::OtherUserInShared)
        ASSERT_TRUE(SymlinkAsOtherUser(victim, Path(c.name))) << c.name;
    else
        ASSERT_EQ(symlink(victim.c_str(), Path(c.name).c_str()), 0) << c.name;

    std::string output;
    const int exit = Visit(output);
    if (c.planter == Planter::OtherUserInShared) {
        EXPECT_EQ(exit, 13) << output;
        EXPECT_NE(output.find("Runtime error 13"), std::string::npos) << output;
        EXPECT_NE(
            output.find(std::string(c.name) + ": Permission denied (it is a link of user " +
                        std::to_string(kOtherUser) + " in a directory other users may write)"),
            std::string::npos)
            << output;
        EXPECT_EQ(ReadFile(victim), before) << "the victim " << c.name << " changed";
    } else {
        EXPECT_EQ(exit, 0) << output;
    }
}

std::vector<LinkCase> AllLinkCases() {
    std::vector<LinkCase> cases;
    for (const GameName& name : kNames)
        for (Planter planter :
             {Planter::OtherUserInShared, Planter::DoorUserInShared, Planter::DoorUserInOwn})
            cases.push_back({name.name, planter});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Names, LinkAtAName, ::testing::ValuesIn(AllLinkCases()),
                         [](const ::testing::TestParamInfo<LinkCase>& param) {
                             return Safe(param.param.name) + "_" + PlanterText(param.param.planter);
                         });

// What else may stand at a name.
enum class Planted {
    HardLink,   // a second name of a file of the door's user, in a sticky directory
    Fifo,       // never opened for good: no writer ever comes
    Directory,  // no file
};

struct ThingCase {
    const char* name;
    Planted what;
    int directoryExit;
};

class ThingAtAName : public PlantedNames, public ::testing::WithParamInterface<ThingCase> {};

TEST_P(ThingAtAName, IsRefusedWithoutWaiting) {
    const ThingCase c = GetParam();
    const std::string path = Path(c.name);
    if (c.what == Planted::HardLink) {
        // The door's user's own file under a second name: what another user
        // makes where the kernel's protected_hardlinks is off.
        ASSERT_EQ(chmod(dir_.path().c_str(), 01777), 0);
        const std::string victim = MoveOut(c.name);
        ASSERT_EQ(link(victim.c_str(), path.c_str()), 0);
    } else {
        ASSERT_EQ(unlink(path.c_str()), 0);
        ASSERT_EQ(c.what == Planted::Fifo ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700),
                  0);
    }
    const std::string victimBefore =
        c.what == Planted::HardLink ? ReadFile(outside_.path() + "/" + c.name) : std::string();

    std::string output;
    double seconds = 0;
    const int exit = Visit(output, &seconds);
    std::printf("[ measured ] %s at %s: exit %d after %.3f s\n",
                c.what == Planted::Fifo       ? "FIFO"
                : c.what == Planted::HardLink ? "hard link"
                                              : "directory",
                c.name, exit, seconds);
    switch (c.what) {
        case Planted::HardLink:
            EXPECT_EQ(exit, 13) << output;
            EXPECT_NE(output.find(std::string(c.name) + ": Permission denied (it has 2 hard links, "
                                                        "in a directory other users may write)"),
                      std::string::npos)
                << output;
            EXPECT_EQ(ReadFile(outside_.path() + "/" + c.name), victimBefore) << c.name;
            break;
        case Planted::Fifo:
            EXPECT_EQ(exit, 13) << output;
            EXPECT_NE(output.find(std::string(c.name) + ": Permission denied (it is a FIFO)"),
                      std::string::npos)
                << output;
            break;
        case Planted::Directory:
            EXPECT_EQ(exit, c.directoryExit) << output;
            if (c.directoryExit == 21) {
                EXPECT_NE(output.find("Runtime error 21"), std::string::npos) << output;
            }
            break;
    }
}

std::vector<ThingCase> AllThingCases() {
    std::vector<ThingCase> cases;
    for (const GameName& name : kNames)
        for (Planted what : {Planted::HardLink, Planted::Fifo, Planted::Directory})
            cases.push_back({name.name, what, name.directoryExit});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Names, ThingAtAName, ::testing::ValuesIn(AllThingCases()),
                         [](const ::testing::TestParamInfo<ThingCase>& param) {
                             const char* what = param.param.what == Planted::HardLink ? "HardLink"
                                                : param.param.what == Planted::Fifo   ? "Fifo"
                                                                                      : "Directory";
                             return Safe(param.param.name) + "_" + what;
                         });

}  // namespace
