// Answers that save a look at a file give what the longer way gives: the
// search's "is there a file" from the scan's entry types, FileExists and
// Open in one look, the length an open saw, a whole file read without a
// read that finds nothing, and a look at the directory handed to opens.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "os/Files.h"
#include "os/FilesByName.h"
#include "os/OwnFiles.h"
#include "tests/support/FilesTempDir.h"

namespace {

// What is put at the name THING.DAT (or .THING.DAT for the hidden file).
enum class Kind {
    Nothing,
    File,
    ReadOnlyFile,
    HiddenFile,
    OtherCaseFile,
    Directory,
    ReadOnlyDirectory,
    LinkToFile,
    LinkToDirectory,
    DanglingLink,
    Fifo,
};

struct EntryCase {
    const char* name;
    Kind kind;
    bool fileWithMask0;    // whether AnyFileMatches("*THING.DAT", 0) is true
    bool fileWithAnyMask;  // the same with kAttrAnyEntry (FileExists)
};

void WriteFive(const char* name) {
    std::ofstream(name, std::ios::binary) << "12345";
}

void Make(Kind kind) {
    switch (kind) {
        case Kind::Nothing:
            break;
        case Kind::File:
            WriteFive("THING.DAT");
            break;
        case Kind::ReadOnlyFile:
            WriteFive("THING.DAT");
            ASSERT_EQ(chmod("THING.DAT", 0444), 0);
            break;
        case Kind::HiddenFile:
            WriteFive(".THING.DAT");
            break;
        case Kind::OtherCaseFile:
            WriteFive("thing.dat");
            break;
        case Kind::Directory:
            ASSERT_EQ(mkdir("THING.DAT", 0755), 0);
            break;
        case Kind::ReadOnlyDirectory:
            ASSERT_EQ(mkdir("THING.DAT", 0555), 0);
            break;
        case Kind::LinkToFile:
            WriteFive("ELSEWHERE");
            ASSERT_EQ(symlink("ELSEWHERE", "THING.DAT"), 0);
            break;
        case Kind::LinkToDirectory:
            ASSERT_EQ(mkdir("ELSEWHERE", 0755), 0);
            ASSERT_EQ(symlink("ELSEWHERE", "THING.DAT"), 0);
            break;
        case Kind::DanglingLink:
            ASSERT_EQ(symlink("NOWHERE", "THING.DAT"), 0);
            break;
        case Kind::Fifo:
            ASSERT_EQ(mkfifo("THING.DAT", 0600), 0);
            break;
    }
}

// Whether the search holds an entry other than a plain directory: what
// AnyFileMatches answers, found the long way (a stat of every match).
bool SearchHoldsFile(const char* pattern, uint8_t mask) {
    for (const DirEntry& entry : FindFiles(pattern, mask))
        if (entry.attr != kAttrDirectory)
            return true;
    return false;
}

class AnyFileMatchesTest : public TempDirTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(AnyFileMatchesTest, AnswersAsTheSearch) {
    const EntryCase& c = GetParam();
    Make(c.kind);
    for (const char* pattern : {"*THING.DAT", "?THING.DAT", "THING.DAT", "thing.dat"}) {
        EXPECT_EQ(AnyFileMatches(pattern, 0), SearchHoldsFile(pattern, 0)) << pattern;
        EXPECT_EQ(AnyFileMatches(pattern, kAttrAnyEntry), SearchHoldsFile(pattern, kAttrAnyEntry))
            << pattern;
        EXPECT_EQ(FileExists(pattern), AnyFileMatches(pattern, kAttrAnyEntry)) << pattern;
    }
    EXPECT_EQ(AnyFileMatches("*THING.DAT", 0), c.fileWithMask0);
    EXPECT_EQ(AnyFileMatches("*THING.DAT", kAttrAnyEntry), c.fileWithAnyMask);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, AnyFileMatchesTest,
    ::testing::Values(EntryCase{"Nothing", Kind::Nothing, false, false},
                      EntryCase{"File", Kind::File, true, true},
                      EntryCase{"ReadOnlyFile", Kind::ReadOnlyFile, true, true},
                      EntryCase{"HiddenFile", Kind::HiddenFile, false, true},
                      EntryCase{"OtherCaseFile", Kind::OtherCaseFile, true, true},
                      EntryCase{"Directory", Kind::Directory, false, false},
                      EntryCase{"ReadOnlyDirectoryCountsAsFile", Kind::ReadOnlyDirectory, false,
                                true},
                      EntryCase{"LinkToFile", Kind::LinkToFile, true, true},
                      EntryCase{"LinkToDirectory", Kind::LinkToDirectory, false, false},
                      EntryCase{"DanglingLink", Kind::DanglingLink, false, false},
                      EntryCase{"Fifo", Kind::Fifo, false, true}),
    [](const ::testing::TestParamInfo<EntryCase>& row) { return row.param.name; });

using FilesLookedAtOnceTest = TempDirTest;

// The type the scan kept for a name is not trusted past a change of the
// directory: a file that became a directory is no file any more.
TEST_F(FilesLookedAtOnceTest, AKeptScanFollowsAFileReplacedByADirectory) {
    WriteBytes("THING.DAT", "x");
    EXPECT_TRUE(FileExists("thing.dat"));  // a scan: the name differs in case
    ASSERT_EQ(unlink("THING.DAT"), 0);
    ASSERT_EQ(mkdir("THING.DAT", 0755), 0);
    EXPECT_FALSE(FileExists("thing.dat"));
    EXPECT_FALSE(FileExists("THING.DAT"));
}

// OpenIfExists is FileExists and then Open: the same file or the same error,
// and nothing where no file is there.
struct OpenCase {
    const char* name;
    Kind kind;
    const char* opens;  // the name opened, "" for none
    int error;          // the run-time error raised, 0 for none
};

class OpenIfExistsTest : public TempDirTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenIfExistsTest, IsFileExistsAndThenOpen) {
    const OpenCase& c = GetParam();
    Make(c.kind);
    std::string opened;
    int64_t size = -2;
    const int error = RuntimeErrorOf([&] {
        std::optional<DosFile> file =
            DosFile::OpenIfExists("THING.DAT", OpenMode::Read, LookAtCurrentDirectory());
        if (file) {
            opened = file->Name();
            size = file->SizeWhenOpened();
            EXPECT_EQ(size, file->Size());
        }
    });
    EXPECT_EQ(opened, c.opens);
    EXPECT_EQ(error, c.error == 0 ? -1 : c.error);
    EXPECT_EQ(size, opened.empty() ? -2 : 5);
    // The long way gives the same.
    std::string longWay;
    const int longError = RuntimeErrorOf([&] {
        if (FileExists("THING.DAT"))
            longWay = DosFile::Open("THING.DAT", OpenMode::Read).Name();
    });
    EXPECT_EQ(longWay, opened);
    EXPECT_EQ(longError, error);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, OpenIfExistsTest,
    ::testing::Values(OpenCase{"Nothing", Kind::Nothing, "", 0},
                      OpenCase{"File", Kind::File, "THING.DAT", 0},
                      OpenCase{"OtherCaseFile", Kind::OtherCaseFile, "thing.dat", 0},
                      OpenCase{"LinkToFile", Kind::LinkToFile, "THING.DAT", 0},
                      OpenCase{"Directory", Kind::Directory, "", 0},
                      OpenCase{"ReadOnlyDirectory", Kind::ReadOnlyDirectory, "", EISDIR},
                      OpenCase{"DanglingLink", Kind::DanglingLink, "", 0},
                      OpenCase{"FifoIsRefusedNotWaitedOn", Kind::Fifo, "", EACCES}),
    [](const ::testing::TestParamInfo<OpenCase>& row) { return row.param.name; });

// Where others may write the directory, a link of the door's own user still
// opens (the long way, with its checks), and a file with a second hard link
// is refused as Open refuses it.
TEST_F(FilesLookedAtOnceTest, OpenIfExistsKeepsTheChecksWhereOthersMayWrite) {
    WriteBytes("ELSEWHERE", "12345");
    ASSERT_EQ(symlink("ELSEWHERE", "THING.DAT"), 0);
    ASSERT_EQ(link("ELSEWHERE", "TWICE.DAT"), 0);
    ASSERT_EQ(chmod(".", 01777), 0);
    const DirectoryLook here = LookAtCurrentDirectory();
    EXPECT_TRUE(here.othersMayWrite);
    std::optional<DosFile> file = DosFile::OpenIfExists("THING.DAT", OpenMode::Read, here);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->SizeWhenOpened(), 5);
    EXPECT_EQ(RuntimeErrorOf([&] { DosFile::OpenIfExists("TWICE.DAT", OpenMode::Read, here); }),
              EACCES);
    EXPECT_EQ(RuntimeErrorOf([] { DosFile::Open("TWICE.DAT", OpenMode::Read); }), EACCES);
    ASSERT_EQ(chmod(".", 0700), 0);
}

// A look handed to the opens is the one they judge by; one of their own
// sees the directory as it is now.
TEST_F(FilesLookedAtOnceTest, OpensJudgeByTheLookHandedToThem) {
    WriteBytes("TWICE.DAT", "12345");
    ASSERT_EQ(link("TWICE.DAT", "AGAIN.DAT"), 0);
    const DirectoryLook privateLook = LookAtCurrentDirectory();
    EXPECT_FALSE(privateLook.othersMayWrite);
    ASSERT_EQ(chmod(".", 01777), 0);
    EXPECT_EQ(DosFile::Open("TWICE.DAT", OpenMode::Read, privateLook).SizeWhenOpened(), 5);
    EXPECT_EQ(RuntimeErrorOf([] { DosFile::Open("TWICE.DAT", OpenMode::Read); }), EACCES);
    ASSERT_EQ(chmod(".", 0700), 0);
}

// A look at a directory made elsewhere is the one look that decides the
// mode of the files made there (OwnFiles.h): a directory its group may write
// gives them 0660 though it changed since, as after a first file made there,
// and a later look does not change that. (LookAtCurrentDirectory notes its
// look so for "."; the door's files in a shared directory show it.)
TEST_F(FilesLookedAtOnceTest, ALookNotedDecidesTheModeOfTheFilesMadeThere) {
    ASSERT_EQ(chmod(".", 0770), 0);
    struct stat shared {};
    ASSERT_EQ(stat(dir_.c_str(), &shared), 0);
    NoteDirectoryLook(dir_, shared);
    ASSERT_EQ(chmod(".", 0700), 0);
    struct stat now {};
    ASSERT_EQ(stat(dir_.c_str(), &now), 0);
    NoteDirectoryLook(dir_, now);  // an earlier look stays
    for (const char* name : {"/MADE.DAT", "/AGAIN.DAT"}) {
        const int fd = OpenMakingOwnFile(dir_ + name, O_RDWR | O_CREAT);
        ASSERT_GE(fd, 0) << name;
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0660u) << name;
        close(fd);
    }
}

// A whole file is read to its end, whatever its length beside the read's
// 64 KiB chunk, and the length the open saw stops the first read.
TEST_F(FilesLookedAtOnceTest, ReadWholeFileReadsToTheEnd) {
    for (const size_t length : {size_t{0}, size_t{1}, size_t{271}, size_t{65535}, size_t{65536},
                                size_t{65537}, size_t{200000}}) {
        const std::string bytes(length, 'k');
        WriteBytes("KR-INFO.1", bytes);
        EXPECT_EQ(ReadWholeFile("KR-INFO.1"), bytes) << length;
        EXPECT_EQ(ReadWholeFile("kr-info.1", LookAtCurrentDirectory()), bytes) << length;
    }
}

// The length an open saw, and none for a file that was made.
TEST_F(FilesLookedAtOnceTest, SizeWhenOpened) {
    WriteBytes("SIZED.DAT", std::string(300, 's'));
    DosFile file = DosFile::Open("SIZED.DAT", OpenMode::ReadWrite);
    EXPECT_EQ(file.SizeWhenOpened(), 300);
    file.Seek(300);
    file.Write("more", 4);
    EXPECT_EQ(file.SizeWhenOpened(), 300);  // what the open saw
    EXPECT_EQ(file.Size(), 304);
    DosFile moved = std::move(file);
    EXPECT_EQ(moved.SizeWhenOpened(), 300);
    EXPECT_EQ(DosFile::Create("MADE.DAT").SizeWhenOpened(), -1);
}

}  // namespace
