// Files by name, decimal text, centring and the minute of the year.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "os/Clock.h"
#include "os/FilesByName.h"
#include "os/MinutesOfYear.h"
#include "os/ProcessClock.h"
#include "os/SharedLockChecks.h"
#include "tests/support/FilesTempDir.h"
#include "tests/support/InChild.h"
#include "tests/support/TestClock.h"
#include "text/TextFormat.h"

namespace {

using UtilitiesFilesTest = TempDirTest;

TEST_F(UtilitiesFilesTest, PlainDirectoriesAreNoFiles) {
    ASSERT_EQ(mkdir("FOLDER", 0755), 0);
    ASSERT_EQ(mkdir("RODIR", 0555), 0);  // directory with the read-only bit: 11h
    WriteBytes("EMPTY.DAT", "");
    WriteBytes(".HIDDEN", "hidden!");
    struct Case {
        const char* name;
        bool exists;
        int32_t size;
    } cases[] = {
        {"FOLDER", false, 0},   {"RODIR", true, 0},   {"EMPTY.DAT", true, 0},
        {"empty.dat", true, 0}, {".HIDDEN", true, 7}, {"MISSING.DAT", false, 0},
        {"FOLD*", false, 0},    {"*.DAT", true, 0},   {"../EMPTY.DAT", false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
        EXPECT_EQ(FileSizeTotal(c.name), c.size) << c.name;
    }
}

TEST_F(UtilitiesFilesTest, SizeTotalAddsEveryMatch) {
    WriteBytes("ZEVUR.DAT", std::string(21 * 3, 'x'));
    WriteBytes("ZEVUR.TMP", std::string(21, 'y'));
    WriteBytes("OTHER.DAT", std::string(5, 'z'));
    ASSERT_EQ(mkdir("ZEVUR.DIR", 0755), 0);
    EXPECT_EQ(FileSizeTotal("ZEVUR.DAT"), 63);
    EXPECT_EQ(FileSizeTotal("ZEVUR.*"), 84);
    EXPECT_EQ(FileSizeTotal("*.DAT"), 68);
    EXPECT_EQ(FileSizeTotal("*"), 89);
}

TEST_F(UtilitiesFilesTest, DeleteFileIfExistsSwallowsFailure) {
    WriteBytes("ZEVUR.TMP", "x");
    DeleteFileIfExists("ZEVUR.TMP");
    EXPECT_FALSE(Exists("ZEVUR.TMP"));

    WriteBytes("zevur.tmp", "x");  // copied from DOS in lower case
    DeleteFileIfExists("ZEVUR.TMP");
    EXPECT_FALSE(Exists("zevur.tmp"));

    EXPECT_NO_THROW(DeleteFileIfExists("MISSING.TMP"));
    ASSERT_EQ(mkdir("RODIR", 0555), 0);  // found, but cannot be erased
    EXPECT_NO_THROW(DeleteFileIfExists("RODIR"));
    EXPECT_TRUE(Exists("RODIR"));
    WriteBytes("KEEP.TMP", "x");
    EXPECT_NO_THROW(DeleteFileIfExists("*.TMP"));  // no wildcard erase
    EXPECT_TRUE(Exists("KEEP.TMP"));
}

TEST(NumToStrTest, Decimal) {
    struct Case {
        int32_t n;
        const char* text;
    } cases[] = {{0, "0"},
                 {7, "7"},
                 {-1, "-1"},
                 {500, "500"},
                 {2147483647, "2147483647"},
                 {INT32_MIN, "-2147483648"}};
    for (const Case& c : cases) EXPECT_EQ(NumToStr(c.n), c.text);
}

TEST(CenterTextTest, PadsTowardTheMiddle) {
    struct Case {
        size_t length;
        size_t pad;
    } cases[] = {{0, 38}, {1, 38}, {2, 37}, {10, 33}, {11, 33},
                 {75, 1}, {76, 0}, {77, 0}, {200, 0}};
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        EXPECT_EQ(CenterText(text), std::string(c.pad, ' ') + text) << c.length;
    }
    // Colour codes count as characters.
    EXPECT_EQ(CenterText("~1Bye"), std::string(36, ' ') + "~1Bye");
}

class MinutesOfYearTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void TearDown() override {}
};

TEST_F(MinutesOfYearTest, FromTheClock) {
    struct Case {
        LocalDateTime at;
        int32_t minutes;
    } cases[] = {
        {{2025, 1, 1, 0, 0, 0, 0}, 0},
        {{2025, 1, 1, 0, 0, 59, 99}, 0},
        {{2025, 1, 1, 10, 57, 30, 0}, 657},
        {{2025, 2, 1, 0, 0, 0, 0}, 31 * 1440},
        {{2025, 3, 1, 0, 0, 0, 0}, 59 * 1440},
        {{2024, 3, 1, 0, 0, 0, 0}, 60 * 1440},
        {{2026, 7, 4, 10, 57, 0, 0}, 184 * 1440 + 657},
        {{2025, 12, 31, 23, 59, 0, 0}, 365 * 1440 - 1},
        {{2024, 12, 31, 23, 59, 0, 0}, 366 * 1440 - 1},
        {{2100, 12, 31, 23, 59, 0, 0}, 366 * 1440 - 1},  // every fourth year, no other rule
    };
    for (const Case& c : cases) {
        clock.Set(c.at);
        EXPECT_EQ(MinutesOfYear(clock.Now()), c.minutes)
            << c.at.year << "-" << c.at.month << "-" << c.at.day << " " << c.at.hour << ":"
            << c.at.minute;
    }
}

}  // namespace

namespace {

// The file is there under another case, so only the directory's search can
// find it: a search that cannot be made raises and deletes nothing.
TEST_F(UtilitiesFilesTest, ADirectoryThatCannotBeReadDeletesNothing) {
    WriteBytes("zevur.dat", "");
    int exists = -1, size = -1, erase = -1;
    {
        NoFreeDescriptors limit;
        exists = RuntimeErrorOf([] { FileExists("ZEVUR.DAT"); });
        size = RuntimeErrorOf([] { FileSizeTotal("ZEVUR.DAT"); });
        erase = RuntimeErrorOf([] { DeleteFileIfExists("ZEVUR.DAT"); });
    }
    EXPECT_EQ(exists, EMFILE);
    EXPECT_EQ(size, EMFILE);
    EXPECT_EQ(erase, EMFILE);
    EXPECT_TRUE(Exists("zevur.dat"));
}

// A plain name that is a file under exactly that name needs no search (the
// shared lock's holders ask so while other nodes wait); a name that is a
// directory, or that only another case matches, still comes from the search.
TEST_F(UtilitiesFilesTest, APlainNameThatIsThereIsFoundWithoutTheSearch) {
    WriteBytes("ZEVUR.DAT", "");
    ASSERT_EQ(mkdir("MSGSTACK.KR", 0700), 0);
    WriteBytes("allies.dat", "");
    bool found = false;
    int directory = -1, otherCase = -1;
    {
        NoFreeDescriptors limit;
        found = FileExists("ZEVUR.DAT");
        directory = RuntimeErrorOf([] { FileExists("MSGSTACK.KR"); });
        otherCase = RuntimeErrorOf([] { FileExists("ALLIES.DAT"); });
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(directory, EMFILE);
    EXPECT_EQ(otherCase, EMFILE);
    EXPECT_FALSE(FileExists("MSGSTACK.KR"));
    EXPECT_TRUE(FileExists("ALLIES.DAT"));
}

// Where the shared lock is checked (a network or cluster file system) the
// directory's scan is made for a plain name too: it is what brings a
// file's length up to the servers' before an append is placed at it.
TEST_F(UtilitiesFilesTest, WhereTheLockIsCheckedAPlainNameComesFromTheSearch) {
    WriteBytes("ZEVUR.DAT", "");
    RunInChild([] {
        SetSharedLockChecks(true);
        int exists = -1;
        {
            NoFreeDescriptors limit;
            exists = RuntimeErrorOf([] { FileExists("ZEVUR.DAT"); });
        }
        EXPECT_EQ(exists, EMFILE);
        EXPECT_TRUE(FileExists("ZEVUR.DAT"));
    });
}

}  // namespace
