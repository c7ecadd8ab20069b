// Who holds a lock on a file, read from the kernel's table of locks.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "os/LockHolders.h"
#include "tests/support/FilesTempDir.h"
#include "tests/support/HolderProcess.h"

namespace {

TEST(LockHolders, ReadsTheTable) {
    const std::string table =
        "1: POSIX  ADVISORY  WRITE 812 08:01:1234 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 4242 00:1a:5 0 EOF\n"
        "2: -> FLOCK  ADVISORY  WRITE 999 00:1a:5 0 EOF\n"
        "3: OFDLCK ADVISORY  WRITE -1 00:1b:7 0 EOF\n";
    EXPECT_EQ(LockHolderIn(table, makedev(0, 0x1a), 5), 4242);
    EXPECT_EQ(LockHolderIn(table, makedev(8, 1), 1234), 812);
    EXPECT_EQ(LockHolderIn(table, makedev(0, 0x1b), 7), 0);  // no pid for OFD locks
    EXPECT_EQ(LockHolderIn(table, makedev(0, 0x1a), 6), 0);
    EXPECT_EQ(LockHolderIn("", makedev(0, 0x1a), 5), 0);
}

// The table's columns are lined up with runs of spaces (and could be with
// tabs); a last line without its line end, a short line and one that is not
// of the form are read or passed over as they are.
TEST(LockHolders, ReadsTheColumnsHoweverTheyAreSpaced) {
    struct Case {
        const char* table;
        pid_t holder;
    } cases[] = {
        {"1: FLOCK ADVISORY WRITE 77 00:1a:5 0 EOF\n", 77},
        {"1:\tFLOCK\tADVISORY\tWRITE\t78\t00:1a:5\t0\tEOF\n", 78},
        {"  1: FLOCK    ADVISORY  WRITE   79   00:1a:5 0 EOF", 79},
        {"1: FLOCK ADVISORY WRITE\n2: FLOCK ADVISORY WRITE 80 00:1a:5 0 EOF\n", 80},
        {"\n\n1: POSIX ADVISORY READ 81 00:1a:5 0 EOF\n\n", 81},
        {"1: FLOCK ADVISORY WRITE 82 00:1a 0 EOF\n", 0},
        {"1: FLOCK ADVISORY WRITE 0 00:1a:5 0 EOF\n", 0},
        {"1: -> FLOCK ADVISORY WRITE 83 00:1a:5 0 EOF\n", 0},
        {"1: FLOCK ADVISORY WRITE 84 00:1a:50 0 EOF\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LockHolderIn(c.table, makedev(0, 0x1a), 5), c.holder) << c.table;
}

using LockHoldersFileTest = TempDirTest;

TEST_F(LockHoldersFileTest, FindsAnotherProcessHoldingFlock) {
    WriteBytes("DEVICE", "");
    HolderProcess holder([] {
        int fd = open("DEVICE", O_RDWR);
        return fd >= 0 && flock(fd, LOCK_EX) == 0;
    });
    ASSERT_TRUE(holder.took());
    int fd = open("DEVICE", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(LockHolderOf(fd), holder.pid());
    holder.Kill();
    EXPECT_EQ(LockHolderOf(fd), 0);
    close(fd);
}

}  // namespace
