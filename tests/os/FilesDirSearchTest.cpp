// The DOS-style directory search: wildcards without regard to case, the
// attribute byte of each entry, the mask, and finding a name in any case.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "os/Files.h"
#include "tests/support/FilesTempDir.h"

namespace {

using FilesDirSearchTest = TempDirTest;

// A set makes the comparisons independent of the order in which the search returns its entries; a
// name returned twice would not show.
std::set<std::string> Names(const std::vector<DirEntry>& entries) {
    std::set<std::string> names;
    for (const DirEntry& e : entries) names.insert(e.name);
    return names;
}

TEST_F(FilesDirSearchTest, WildcardsMatchWithoutRegardToCase) {
    for (const char* name :
         {"ZEVUR.DAT", "zevur.tmp", "KR-INFO.1", "KR-INFO.12", "README", "MSGSTACK.KR", "A.B.C"}) {
        WriteBytes(name, "x");
    }
    // The expected names are spelled as on disk, whatever the case of the pattern. A "?" stands
    // for exactly one character: "KR-INFO.?" finds KR-INFO.1 but not KR-INFO.12, and "?ZEVUR.DAT"
    // finds nothing. A "*" may run across a dot, so "*.C" finds A.B.C. Without wildcards the whole
    // name must match, so "ZEVUR.DA" finds nothing.
    struct Case {
        const char* pattern;
        std::set<std::string> expected;
    } cases[] = {
        {"ZEVUR.DAT", {"ZEVUR.DAT"}},
        {"zevur.dat", {"ZEVUR.DAT"}},
        {"ZEVUR.*", {"ZEVUR.DAT", "zevur.tmp"}},
        {"*.TMP", {"zevur.tmp"}},
        {"KR-INFO.?", {"KR-INFO.1"}},
        {"KR-INFO.??", {"KR-INFO.12"}},
        {"KR-INFO.*", {"KR-INFO.1", "KR-INFO.12"}},
        {"?EVUR.D?T", {"ZEVUR.DAT"}},
        {"README.*", {"README"}},  // ".*" also matches no extension
        {"*.*",
         {"ZEVUR.DAT", "zevur.tmp", "KR-INFO.1", "KR-INFO.12", "README", "MSGSTACK.KR", "A.B.C"}},
        {"*",
         {"ZEVUR.DAT", "zevur.tmp", "KR-INFO.1", "KR-INFO.12", "README", "MSGSTACK.KR", "A.B.C"}},
        {"*.KR", {"MSGSTACK.KR"}},
        {"*.C", {"A.B.C"}},
        {"ZEVUR", {}},
        {"ZEVUR.DA", {}},
        {"?ZEVUR.DAT", {}},
        {"NOTHING.*", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Names(FindFiles(c.pattern, kAttrAnyEntry)), c.expected) << c.pattern;
    }
}

TEST_F(FilesDirSearchTest, AttributesAndTheMask) {
    WriteBytes("PLAIN.DAT", "12345");
    WriteBytes("LOCKED.DAT", "");
    // No write bit in the mode is what shows as the read-only attribute.
    ASSERT_EQ(chmod("LOCKED.DAT", 0444), 0);
    WriteBytes(".HIDDEN", "abc");
    ASSERT_EQ(mkdir("FOLDER", 0755), 0);
    ASSERT_EQ(mkdir("RODIR", 0555), 0);

    std::vector<DirEntry> all = FindFiles("*", kAttrAnyEntry);
    // Exactly the five entries made above: "." and ".." are not among them. This is an ASSERT
    // because the lookups below rely on the list.
    ASSERT_EQ(all.size(), 5u);
    auto find = [&](const std::string& name) {
        auto it =
            std::find_if(all.begin(), all.end(), [&](const DirEntry& e) { return e.name == name; });
        EXPECT_NE(it, all.end()) << name;
        return it == all.end() ? DirEntry{"", 0, -1} : *it;
    };
    EXPECT_EQ(find("PLAIN.DAT").attr, kAttrArchive);
    EXPECT_EQ(find("PLAIN.DAT").size, 5);
    EXPECT_EQ(find("LOCKED.DAT").attr, kAttrArchive | kAttrReadOnly);
    EXPECT_EQ(find(".HIDDEN").attr, kAttrArchive | kAttrHidden);
    EXPECT_EQ(find("FOLDER").attr, kAttrDirectory);
    // A directory reports size 0, whatever length the file system keeps for it.
    EXPECT_EQ(find("FOLDER").size, 0);
    EXPECT_EQ(find("RODIR").attr, kAttrDirectory | kAttrReadOnly);

    // Without the directory and hidden bits those entries stay out; the
    // read-only and archive bits never keep an entry out.
    EXPECT_EQ(Names(FindFiles("*", 0)), (std::set<std::string>{"PLAIN.DAT", "LOCKED.DAT"}));
    // The mask adds to the plain files and does not select: directories join them, while .HIDDEN
    // still stays out.
    EXPECT_EQ(Names(FindFiles("*", kAttrDirectory)),
              (std::set<std::string>{"PLAIN.DAT", "LOCKED.DAT", "FOLDER", "RODIR"}));
    EXPECT_EQ(Names(FindFiles("*", kAttrHidden)),
              (std::set<std::string>{"PLAIN.DAT", "LOCKED.DAT", ".HIDDEN"}));
}

TEST_F(FilesDirSearchTest, SearchStaysInTheCurrentDirectory) {
    ASSERT_EQ(mkdir("SUB", 0755), 0);
    // The file really is there, so the empty result for its path comes from the separator in the
    // pattern, not from a missing file.
    WriteBytes("SUB/FILE.DAT", "x");
    EXPECT_TRUE(FindFiles("SUB/FILE.DAT", kAttrAnyEntry).empty());
    EXPECT_TRUE(FindFiles("SUB\\*", kAttrAnyEntry).empty());
    EXPECT_TRUE(FindFiles("../*", kAttrAnyEntry).empty());
    EXPECT_TRUE(FindFiles("/*", kAttrAnyEntry).empty());
}

TEST_F(FilesDirSearchTest, ResolveFileName) {
    WriteBytes("allies.dat", "x");
    WriteBytes("Map1.Kr", "x");
    // Two names differing only in case need a case-sensitive file system. Each must resolve to
    // itself: an exact match goes before one in another case.
    WriteBytes("USERS.KR", "x");
    WriteBytes("users.kr", "x");
    // A name with no match in any case comes back as given, as does one holding a path or an empty
    // one. ALLIES.DA shows that the beginning of a name is not enough.
    struct Case {
        const char* name;
        const char* resolved;
    } cases[] = {
        {"ALLIES.DAT", "allies.dat"}, {"MAP1.KR", "Map1.Kr"}, {"USERS.KR", "USERS.KR"},
        {"users.kr", "users.kr"},     {"NEW.DAT", "NEW.DAT"}, {"allies.dat", "allies.dat"},
        {"ALLIES.DA", "ALLIES.DA"},   {"SUB/X", "SUB/X"},     {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveFileName(c.name), c.resolved) << c.name;
    }
}

}  // namespace

namespace {

TEST_F(FilesDirSearchTest, ADirectoryThatCannotBeReadIsAFailureNotAnAbsence) {
    WriteBytes("ZEVUR.DAT", "x");
    WriteBytes("msgstack.kr", "y");
    // RuntimeErrorOf gives -1 when nothing is raised, so resolveFound must still be -1 at the end.
    int search = -1, resolve = -1, resolveFound = -1;
    {
        // The limit holds only inside this block; the codes are kept and checked after it, and the
        // last search needs a descriptor again.
        NoFreeDescriptors limit;
        // The file exists, but even a pattern without wildcards reads the directory; an empty list
        // here would pass for a missing file.
        search = RuntimeErrorOf([] { FindFiles("ZEVUR.DAT", kAttrAnyEntry); });
        // Only msgstack.kr is there, so the directory must be scanned. Giving the name back
        // unchanged would look like "no such file".
        resolve = RuntimeErrorOf([] { ResolveFileName("MSGSTACK.KR"); });
        // A name that is there needs no search.
        resolveFound = RuntimeErrorOf([] { EXPECT_EQ(ResolveFileName("ZEVUR.DAT"), "ZEVUR.DAT"); });
    }
    EXPECT_EQ(search, EMFILE);
    EXPECT_EQ(resolve, EMFILE);
    EXPECT_EQ(resolveFound, -1);
    // Once descriptors are free again the same search layer sees both files: the failure left no
    // empty result behind.
    EXPECT_EQ(Names(FindFiles("*", kAttrAnyEntry)),
              (std::set<std::string>{"ZEVUR.DAT", "msgstack.kr"}));
}

}  // namespace
