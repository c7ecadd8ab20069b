// Run-time errors name their cause: the operation, the file and the
// system's reason, in one line.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "os/FailureText.h"
#include "os/Files.h"
#include "tests/support/FilesTempDir.h"

namespace {

// Turns the outcome of body into one string, so that a single comparison catches both a wrong
// cause and a failure that never came: a normal return gives a text no case expects. Only
// RuntimeError is caught; another exception passes through.
std::string CauseOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const RuntimeError& error) {
        return error.cause;
    }
    return "(no run-time error)";
}

TEST(FailureText, NamesOperationFileAndReason) {
    EXPECT_EQ(DescribeFailure("open", "PLANETS.KR", ENOENT),
              "open PLANETS.KR: No such file or directory");
    EXPECT_EQ(DescribeFailure("read", "PLANETS.KR", kErrorReadPastEnd),
              "read PLANETS.KR: read past the end of the file");
    EXPECT_EQ(DescribeFailure("open", "/dev/ttyUSB9", ENOENT),
              "open /dev/ttyUSB9: No such file or directory");
    // With an empty name the colon follows the operation directly, with no space before it.
    EXPECT_EQ(DescribeFailure("lock", "", EACCES), "lock: Permission denied");
    EXPECT_EQ(ReasonText(ENOSPC), "No space left on device");
    EXPECT_EQ(ReasonText(kErrorBadNumber), "a number line holds no number");
    // A code without a text of its own is given by its number.
    EXPECT_EQ(ReasonText(99999), "error 99999");
}

using FilesCauseTest = TempDirTest;

TEST_F(FilesCauseTest, FailedFileOperationsCarryTheirCause) {
    // Three bytes here and one in lower.dat: both fewer than the ten the reading cases ask for.
    WriteBytes("SHORT.DAT", "abc");
    WriteBytes("lower.dat", "x");
    ASSERT_EQ(mkdir("SUBDIR", 0755), 0);
    struct Case {
        const char* what;
        std::function<void()> body;
        std::string cause;
    } cases[] = {
        {"missing", [] { DosFile::Open("PLANETS.KR", OpenMode::Read); },
         "open PLANETS.KR: No such file or directory"},
        {"path", [] { DosFile::Open("../PLANETS.KR", OpenMode::Read); },
         "open ../PLANETS.KR: No such file or directory (a name holding a path is never looked "
         "up)"},
        {"directory", [] { DosFile::Open("SUBDIR", OpenMode::Read); },
         "open SUBDIR: Is a directory"},
        {"short read",
         [] {
             DosFile f = DosFile::Open("SHORT.DAT", OpenMode::Read);
             char buf[10];
             // Ten bytes asked of a three-byte file raise an error instead of giving a short
             // count.
             f.Read(buf, sizeof buf);
         },
         "read SHORT.DAT: read past the end of the file"},
        {"found under its lower-case name",
         [] {
             // Only lower.dat exists, so the cause must show the name found on disk, not the one
             // asked for.
             DosFile f = DosFile::Open("LOWER.DAT", OpenMode::Read);
             char buf[10];
             f.Read(buf, sizeof buf);
         },
         "read lower.dat: read past the end of the file"},
        {"erase missing", [] { EraseFile("GONE.DAT"); },
         "erase GONE.DAT: No such file or directory"},
        {"rename missing", [] { RenameFile("GONE.DAT", "NEW.DAT"); },
         "rename GONE.DAT to NEW.DAT: No such file or directory"},
        {"whole file", [] { ReadWholeFile("KR-INFO.7"); },
         "open KR-INFO.7: No such file or directory"},
    };
    for (const Case& c : cases) EXPECT_EQ(CauseOf(c.body), c.cause) << c.what;
}

TEST_F(FilesCauseTest, UnwritableDirectoryNamesTheScratchFile) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes any directory";
    // Without write permission on the directory no new name can be made in it, so the replacement
    // already fails at its scratch file.
    ASSERT_EQ(chmod(".", 0555), 0);
    EXPECT_EQ(CauseOf([] { ReplaceFile("ZEVUR.DAT", "ZEVUR.TMP", "x"); }),
              "create ZEVUR.TMP: Permission denied");
    // Makes the directory writable again. The check above is an EXPECT, which does not return, so
    // this is reached even when the cause is wrong.
    ASSERT_EQ(chmod(".", 0755), 0);
}

}  // namespace
