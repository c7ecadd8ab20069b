// Files of the current directory: run-time error numbers, reading and
// writing, names found without regard to case, atomic replacement.
#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "os/Files.h"
#include "tests/support/FilesTempDir.h"

namespace {

using FilesTest = TempDirTest;

// Checks the path the rest of the tests rely on: RuntimeErrorOf runs a body and hands back the
// number that was raised inside it. The constants are pinned to literal values because the table
// of failures below compares with plain 2 and 100.
TEST(RuntimeErrorTest, CarriesItsNumber) {
    EXPECT_EQ(RuntimeErrorOf([] { RaiseRuntimeError(106); }), 106);
    EXPECT_EQ(kErrorFileNotFound, 2);
    EXPECT_EQ(kErrorReadPastEnd, 100);
    EXPECT_EQ(kErrorBadNumber, 106);
}

// Each row runs one failing call and compares the number it raises. The rows share one directory
// and run in order, so a row that changed a file would disturb those after it; the checks at the
// end look for that.
TEST_F(FilesTest, FailureNumbers) {
    WriteBytes("SHORT.DAT", "abc");
    ASSERT_EQ(mkdir("SUBDIR", 0755), 0);
    // This file really exists, so the 2 raised for its path comes from the separator in the name
    // and not from a missing file.
    WriteBytes("SUBDIR/INNER.DAT", "x");
    struct Case {
        const char* what;
        std::function<void()> body;
        int code;
    } cases[] = {
        {"open missing", [] { DosFile::Open("MISSING.DAT", OpenMode::Read); }, 2},
        {"open with slash", [] { DosFile::Open("SUBDIR/INNER.DAT", OpenMode::Read); }, 2},
        {"open with backslash", [] { DosFile::Open("SUBDIR\\INNER.DAT", OpenMode::Read); }, 2},
        {"open parent", [] { DosFile::Open("../SHORT.DAT", OpenMode::Read); }, 2},
        {"create with slash", [] { DosFile::Create("SUBDIR/NEW.DAT"); }, 2},
        {"open directory", [] { DosFile::Open("SUBDIR", OpenMode::Read); }, EISDIR},
        {"open directory rw", [] { DosFile::Open("SUBDIR", OpenMode::ReadWrite); }, EISDIR},
        {"create over directory", [] { DosFile::Create("SUBDIR"); }, EISDIR},
        {"read past end",
         [] {
             // Four bytes are asked of a 3-byte file: Read is all or nothing and raises 100, where
             // ReadSome would give a short count.
             char buf[4];
             DosFile::Open("SHORT.DAT", OpenMode::Read).Read(buf, 4);
         },
         100},
        {"read at end",
         [] {
             char buf[1];
             DosFile f = DosFile::Open("SHORT.DAT", OpenMode::Read);
             // Position 3 is the end of "abc", and the seek itself is allowed; it is the read of
             // even one byte that raises.
             f.Seek(3);
             f.Read(buf, 1);
         },
         100},
        {"write to read-only open",
         [] { DosFile::Open("SHORT.DAT", OpenMode::Read).Write("x", 1); }, EBADF},
        {"erase missing", [] { EraseFile("MISSING.DAT"); }, 2},
        {"erase with slash", [] { EraseFile("SUBDIR/INNER.DAT"); }, 2},
        {"erase directory", [] { EraseFile("SUBDIR"); }, EISDIR},
        {"rename missing", [] { RenameFile("MISSING.DAT", "OTHER.DAT"); }, 2},
        {"rename into subdir", [] { RenameFile("SHORT.DAT", "SUBDIR/SHORT.DAT"); }, 2},
        {"read whole missing", [] { ReadWholeFile("MISSING.DAT"); }, 2},
        {"close twice",
         [] {
             // The second Close raises with f already closed, so its destructor then runs during
             // unwinding and must not raise again.
             DosFile f = DosFile::Open("SHORT.DAT", OpenMode::Read);
             f.Close();
             f.Close();
         },
         EBADF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RuntimeErrorOf(c.body), c.code) << c.what;
    }
    // Nothing of the failed operations touched the files.
    EXPECT_EQ(ReadBytes("SHORT.DAT"), "abc");
    EXPECT_EQ(ReadBytes("SUBDIR/INNER.DAT"), "x");
    EXPECT_FALSE(Exists("OTHER.DAT"));
}

TEST_F(FilesTest, WriteSeekReadAndSize) {
    DosFile f = DosFile::Create("DATA.BIN");
    EXPECT_TRUE(f.IsOpen());
    f.Write("0123456789", 10);
    EXPECT_EQ(f.Position(), 10);
    EXPECT_EQ(f.Size(), 10);
    // Reads and writes share one position: reading 3 bytes from 4 gives "456", and the next write
    // would land at 7 without another seek.
    f.Seek(4);
    char buf[3];
    f.Read(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "456");
    f.Seek(8);
    f.Write("AB", 2);  // overwrites in place, then grows
    f.Write("C", 1);
    EXPECT_EQ(f.Size(), 11);
    // Eleven bytes less position 9 leaves two, so a request for 8 gives 2. The next call, made at
    // the end, gives 0 and raises nothing.
    f.Seek(9);
    char rest[8];
    EXPECT_EQ(f.ReadSome(rest, sizeof rest), 2u);  // up to the end
    EXPECT_EQ(std::string(rest, 2), "BC");
    EXPECT_EQ(f.ReadSome(rest, sizeof rest), 0u);
    f.Sync();
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(ReadBytes("DATA.BIN"), "01234567ABC");
    EXPECT_EQ(ReadWholeFile("DATA.BIN"), "01234567ABC");
}

// The open file passes from a to b by construction and to c by assignment. A moved-from object
// must report itself closed, or two objects would close the same descriptor.
TEST_F(FilesTest, CreateReplacesAndMoveKeepsOneOwner) {
    WriteBytes("OLD.DAT", "old contents");
    DosFile a = DosFile::Create("OLD.DAT");
    EXPECT_EQ(a.Size(), 0);
    DosFile b = std::move(a);
    EXPECT_FALSE(a.IsOpen());
    b.Write("new", 3);
    DosFile c;
    c = std::move(b);
    c.Close();
    EXPECT_EQ(ReadBytes("OLD.DAT"), "new");
}

TEST_F(FilesTest, NamesCopiedFromDosInLowerCaseAreFound) {
    WriteBytes("planets.kr", "lower");
    EXPECT_EQ(ReadWholeFile("PLANETS.KR"), "lower");

    // Writing under the system's name replaces the lower-case file instead of
    // leaving two files that differ only in case.
    DosFile f = DosFile::Create("PLANETS.KR");
    f.Write("upper", 5);
    f.Close();
    EXPECT_EQ(ReadBytes("planets.kr"), "upper");
    EXPECT_FALSE(Exists("PLANETS.KR"));

    // The old name is matched without regard to case, but no file matches the new one, so it is
    // made with exactly the letters given.
    RenameFile("PLANETS.KR", "Planets.Old");
    EXPECT_EQ(ReadBytes("Planets.Old"), "upper");
    EraseFile("PLANETS.OLD");
    EXPECT_FALSE(Exists("Planets.Old"));

    // An exact name wins over a case-insensitive one.
    WriteBytes("users.kr", "lower");
    // Both files can exist together only on a file system that tells case apart, which this test
    // needs.
    WriteBytes("USERS.KR", "exact");
    EXPECT_EQ(ReadWholeFile("USERS.KR"), "exact");
}

TEST_F(FilesTest, RenameReplacesTarget) {
    WriteBytes("A.TMP", "new");
    WriteBytes("A.DAT", "old");
    RenameFile("A.TMP", "A.DAT");
    EXPECT_EQ(ReadBytes("A.DAT"), "new");
    EXPECT_FALSE(Exists("A.TMP"));
}

TEST_F(FilesTest, ReplaceFileSwapsInTheNewContents) {
    WriteBytes("INFO.TXT", "old");
    // The explicit length counts 3 + 1 + 5 = 9 bytes; without it the string would end at the zero
    // byte and the test would not show that contents are binary.
    ReplaceFile("INFO.TXT", "INFO.TMP", std::string("new\0bytes", 9));
    EXPECT_EQ(ReadBytes("INFO.TXT"), std::string("new\0bytes", 9));
    EXPECT_FALSE(Exists("INFO.TMP"));

    ReplaceFile("FRESH.TXT", "FRESH.TMP", "");  // a new, empty file
    EXPECT_TRUE(Exists("FRESH.TXT"));
    EXPECT_EQ(ReadBytes("FRESH.TXT"), "");

    WriteBytes("kr-info.3", "dos copy");
    ReplaceFile("KR-INFO.3", "KR-INFO.3.TMP", "written");
    EXPECT_EQ(ReadBytes("kr-info.3"), "written");
    EXPECT_FALSE(Exists("KR-INFO.3"));
}

TEST_F(FilesTest, ReplaceFileThatCannotBeWrittenLeavesTheOldFile) {
    WriteBytes("INFO.TXT", "old");
    // A directory under the scratch name makes the failure come before the old file is replaced.
    ASSERT_EQ(mkdir("INFO.TMP", 0755), 0);  // the scratch name is taken
    EXPECT_EQ(RuntimeErrorOf([] { ReplaceFile("INFO.TXT", "INFO.TMP", "new"); }), EISDIR);
    EXPECT_EQ(ReadBytes("INFO.TXT"), "old");

    EXPECT_EQ(RuntimeErrorOf([] { ReplaceFile("INFO.TXT", "SUB/INFO.TMP", "new"); }), 2);
    EXPECT_EQ(ReadBytes("INFO.TXT"), "old");
}

TEST_F(FilesTest, ReplaceFileCutShortByTheDiskLeavesTheOldFileAndNoScratch) {
    WriteBytes("INFO.TXT", "old");
    // The limit is set in a child because it holds for the whole process, and a lowered hard limit
    // cannot normally be raised again for later tests.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only 10 bytes fit: the write of 100 fails half done.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both 10. SIGXFSZ is ignored first, since its default action
        // would kill the child before the write could return EFBIG.
        struct rlimit limit = {10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        int code =
            RuntimeErrorOf([] { ReplaceFile("INFO.TXT", "INFO.TMP", std::string(100, 'n')); });
        // A failed expectation in the child would not reach the parent, so the result travels as
        // the exit status. _exit also skips the test framework's own shutdown in the copy.
        _exit(code == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with EFBIG";
    EXPECT_EQ(ReadBytes("INFO.TXT"), "old");
    EXPECT_FALSE(Exists("INFO.TMP"));
}

// Runs `body` in a child process whose files may not grow past `limit`
// bytes; gives the run-time error it raised, or -1.
template <class Body>
int ErrorUnderSizeLimit(rlim_t limit, Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit fsize = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &fsize);
        int code = RuntimeErrorOf(body);
        // An exit status keeps 8 bits, so "no error" travels as 255 and is turned back into -1 by
        // the parent; codes from 0 to 254 pass unchanged.
        _exit(code < 0 ? 255 : code);
    }
    int status = 0;
    // A failed fork, a failed wait or a child ended by a signal gives -2, which cannot be mistaken
    // for a raised number or for -1.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -2;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// For a write to be cut part way, the limit must lie above `at` and below `at` plus the length of
// `bytes`.
struct CutShort {
    const char* name;
    std::string before;  // the file
    int64_t at;          // where the write starts
    std::string bytes;   // what is written
    rlim_t limit;        // the size limit that cuts it
};

// Found by the test framework through the type's namespace, so a failure shows the row's name
// instead of the struct's raw bytes.
void PrintTo(const CutShort& c, std::ostream* os) {
    *os << c.name;
}

class WriteCutShort : public TempDirTest, public ::testing::WithParamInterface<CutShort> {};

// Write must undo the part that reached the file: put back the bytes it covered and cut off what
// it added. Comparing the whole file with `before` checks both.
TEST_P(WriteCutShort, PutsTheFileBackAsItWas) {
    const CutShort& c = GetParam();
    WriteBytes("DATA.BIN", c.before);
    int code = ErrorUnderSizeLimit(c.limit, [&] {
        DosFile f = DosFile::Open("DATA.BIN", OpenMode::ReadWrite);
        f.Seek(c.at);
        f.Write(c.bytes.data(), c.bytes.size());
    });
    EXPECT_EQ(code, EFBIG);
    EXPECT_EQ(ReadBytes("DATA.BIN"), c.before);
}

// In the middle row the file is 14 + 3 = 17 bytes and the limit 19, so 5 of the 7 bytes land:
// three cover the tail and two lengthen the file. Undoing it takes both a restore and a cut.
INSTANTIATE_TEST_SUITE_P(
    Writes, WriteCutShort,
    ::testing::Values(
        // A 21-byte record appended to two whole ones, 11 bytes fit.
        CutShort{"Append", std::string(42, 'r'), 42, std::string(21, 'N'), 53},
        // A 7-byte entry over a torn 3-byte tail: the tail comes back too.
        CutShort{"OverATornTail", std::string(14, 'm') + "tor", 14, std::string(7, 'N'), 19},
        // The last record rewritten in place, cut after 11 of its 21 bytes.
        CutShort{"InPlace", std::string(21, 'a') + std::string(21, 'b'), 21, std::string(21, 'N'),
                 32}),
    [](const ::testing::TestParamInfo<CutShort>& row) { return row.param.name; });

TEST_F(FilesTest, NothingIsCreatedThroughALink) {
    // mkdtemp fills in the X's in place, so `elsewhere` can be built only after that call.
    std::string outside = dir_ + "-outside-XXXXXX";
    ASSERT_NE(mkdtemp(outside.data()), nullptr);
    const std::string elsewhere = outside + "/target";
    // The link's target does not exist yet, so following the link while creating would make a file
    // outside the directory.
    ASSERT_EQ(symlink(elsewhere.c_str(), "NEW.DAT"), 0);
    EXPECT_EQ(RuntimeErrorOf([] { DosFile::OpenOrCreate("NEW.DAT"); }), ELOOP);
    EXPECT_FALSE(Exists(elsewhere));
    // Create takes the name itself: the link goes, the file is made here.
    DosFile f = DosFile::Create("NEW.DAT");
    f.Write("here", 4);
    f.Close();
    EXPECT_FALSE(Exists(elsewhere));
    EXPECT_EQ(ReadBytes("NEW.DAT"), "here");
    struct stat st;
    // lstat looks at the name itself; stat would follow a link and could report a regular file
    // even if the link were still there.
    ASSERT_EQ(lstat("NEW.DAT", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // An existing file that is a link is opened where it leads.
    WriteBytes(elsewhere, "kept");
    ASSERT_EQ(symlink(elsewhere.c_str(), "LINKED.DAT"), 0);
    EXPECT_EQ(ReadWholeFile("LINKED.DAT"), "kept");
    std::filesystem::remove_all(outside);
}

// An existing file keeps its 7 bytes, unlike with Create, which empties it; a missing one is made
// with length 0.
TEST_F(FilesTest, OpenOrCreateNeverCuts) {
    WriteBytes("MSGSTACK.KR", "1234567");
    DosFile f = DosFile::OpenOrCreate("MSGSTACK.KR");
    EXPECT_EQ(f.Size(), 7);
    f.Close();
    DosFile g = DosFile::OpenOrCreate("FRESH.KR");
    EXPECT_EQ(g.Size(), 0);
    g.Close();
    EXPECT_TRUE(Exists("FRESH.KR"));
}

TEST_F(FilesTest, ReplaceFileKeepsThePermissionsOfTheFileItReplaces) {
    WriteBytes("INFO.TXT", "old");
    // chmod sets the mode exactly, whatever the umask, and 0604 is unusual enough not to come
    // about by default.
    ASSERT_EQ(chmod("INFO.TXT", 0604), 0);
    // A leftover scratch file already has a mode and contents of its own; neither may show up in
    // the result.
    WriteBytes("INFO.TMP", "stale scratch");
    ReplaceFile("INFO.TXT", "INFO.TMP", "new");
    struct stat st;
    ASSERT_EQ(stat("INFO.TXT", &st), 0);
    // The mask drops the file-type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(ReadBytes("INFO.TXT"), "new");
}

}  // namespace
