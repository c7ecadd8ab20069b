// What stands at a name the file layer opens: a FIFO or a device is refused
// without waiting, and in a directory other users may write (or a group the
// door's user is not in) a link is followed only when the door's user or the
// directory's owner made it, and a file with a second hard link is refused.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "os/Files.h"
#include "tests/support/FilesTempDir.h"

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody: a second user, taken in a forked child
constexpr gid_t kOtherGroup = 65534;

// symlink(target, name) made by the other user; false when it could not be.
bool SymlinkAsOtherUser(const std::string& target, const std::string& name) {
    const pid_t pid = fork();
    if (pid == 0) {
        const bool ok = setgroups(0, nullptr) == 0 &&
                        setresgid(kOtherGroup, kOtherGroup, kOtherGroup) == 0 &&
                        setresuid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
                        symlink(target.c_str(), name.c_str()) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

enum class At { Fifo, DevNull, OthersLink, OwnLink, HardLink };
enum class Directory { Private, Sticky, GroupNotOurs };
enum class How { Read, ReadWrite, OpenOrCreateOwn };

struct Case {
    const char* label;
    At at;
    Directory directory;
    How how;
    int code;           // 0: the open works
    const char* cause;  // in the refusal's cause
};

const Case kCases[] = {
    {"FifoForReading", At::Fifo, Directory::Private, How::Read, 13, "(it is a FIFO)"},
    {"FifoForWriting", At::Fifo, Directory::Private, How::ReadWrite, 13, "(it is a FIFO)"},
    {"DeviceLinkedBySysop", At::DevNull, Directory::Private, How::Read, 13,
     "(it is a character device)"},
    {"OthersLinkInSticky", At::OthersLink, Directory::Sticky, How::ReadWrite, 13,
     "(it is a link of user 65534 in a directory other users may write)"},
    {"OthersLinkWhereAStrangeGroupWrites", At::OthersLink, Directory::GroupNotOurs, How::Read, 13,
     "(it is a link of user 65534 in a directory other users may write)"},
    {"OthersLinkInPrivate", At::OthersLink, Directory::Private, How::ReadWrite, 0, ""},
    {"OwnLinkInSticky", At::OwnLink, Directory::Sticky, How::ReadWrite, 0, ""},
    {"HardLinkInSticky", At::HardLink, Directory::Sticky, How::ReadWrite, 13,
     "(it has 2 hard links, in a directory other users may write)"},
    {"HardLinkAtTheDebugLogInSticky", At::HardLink, Directory::Sticky, How::OpenOrCreateOwn, 13,
     "(it has 2 hard links, in a directory other users may write)"},
    {"HardLinkInPrivate", At::HardLink, Directory::Private, How::ReadWrite, 0, ""},
};

class FilesPlantedNames : public TempDirTest, public ::testing::WithParamInterface<Case> {};

TEST_P(FilesPlantedNames, AreTakenOnlyWhereSafe) {
    const Case c = GetParam();
    if (geteuid() != 0 && (c.at == At::OthersLink || c.directory != Directory::Private))
        GTEST_SKIP() << "a second user's link and another group need root (setresuid)";
    // The victim: a file of the door's user elsewhere.
    const std::string victim = dir_ + "/victim";
    ASSERT_EQ(mkdir("game", 0755), 0);
    WriteBytes(victim, "# victim bashrc\n");
    const std::string name = "game/DATA.KR";
    switch (c.at) {
        case At::Fifo:
            ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
            break;
        case At::DevNull:
            ASSERT_EQ(symlink("/dev/null", name.c_str()), 0);
            break;
        case At::OthersLink:
            // The other user may reach the directory and make the link.
            ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
            ASSERT_EQ(chmod("game", 01777), 0);
            ASSERT_TRUE(SymlinkAsOtherUser(victim, name));
            break;
        case At::OwnLink:
            ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
            break;
        case At::HardLink:
            ASSERT_EQ(link(victim.c_str(), name.c_str()), 0);
            break;
    }
    const mode_t mode = c.directory == Directory::Private  ? 0755
                        : c.directory == Directory::Sticky ? 01777
                                                           : 0775;
    if (c.directory == Directory::GroupNotOurs) {
        ASSERT_EQ(chown("game", 0, kOtherGroup), 0);
    }
    ASSERT_EQ(chmod("game", mode), 0);
    ASSERT_EQ(chdir("game"), 0);

    int code = 0;
    std::string cause;
    try {
        DosFile file = c.how == How::OpenOrCreateOwn
                           ? DosFile::OpenOrCreateOwn("DATA.KR")
                           : DosFile::Open("DATA.KR", c.how == How::Read ? OpenMode::Read
                                                                         : OpenMode::ReadWrite);
        file.Close();
    } catch (const RuntimeError& error) {
        code = error.code;
        cause = error.cause;
    }
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    EXPECT_EQ(code, c.code) << cause;
    if (c.code != 0) {
        EXPECT_NE(cause.find(std::string("DATA.KR: Permission denied ") + c.cause),
                  std::string::npos)
            << cause;
    }
    EXPECT_EQ(ReadBytes(victim), "# victim bashrc\n");
}

INSTANTIATE_TEST_SUITE_P(Names, FilesPlantedNames, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.label);
                         });

}  // namespace
