// What the door makes of its directory's file system: the type by statfs's
// number or the mount table, the mount table line of a device, and the
// verdict (refuse, warn, run quietly) for each kind of file system with
// each word of the sysop.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "node/SharedDirectory.h"
#include "os/FailureText.h"
#include "os/FileSystemType.h"

namespace {

// Tests the path from a file system to a verdict on running there, one stage at a time.
// ClassifyFileSystem turns a number and a mount type into a type name and a kind,
// MountTypeOfDevice supplies the mount type from a mount table, and SharedUseOf reads the sysop's
// word. JudgeSharedDirectory then combines kind and word into a log line, a warning or a refusal.
// The stages are fed fixed values, so the tests need no network mount; only the FileSystemOf test
// asks the real system.
struct TypeCase {
    const char* name;
    int64_t magic;
    const char* mountType;
    const char* type;
    FileSystemKind kind;
};

class FileSystemTypes : public testing::TestWithParam<TypeCase> {};

TEST_P(FileSystemTypes, NumberAndMountTableGiveTypeAndKind) {
    const TypeCase& c = GetParam();
    // An empty mount type stands for a mount table that gave no answer, in which case the number
    // alone has to do.
    const FileSystemInfo fs = ClassifyFileSystem(c.magic, c.mountType);
    EXPECT_EQ(fs.type, c.type);
    EXPECT_EQ(fs.kind, c.kind);
}

// The FUSE rows share one number, 0x65735546, which says nothing about what lies behind the mount,
// so the mount type decides: fuseblk is Local, fuse.sshfs is NoSharedLocks, and other FUSE types,
// or none at all, count as Network to be on the careful side. For a number not in the table a
// known name such as nfs4 still gives the kind, an unfamiliar name gives Unknown, and without a
// name the number itself is printed in hex as the type.
INSTANTIATE_TEST_SUITE_P(
    Table, FileSystemTypes,
    testing::Values(
        TypeCase{"Ext4", 0xEF53, "", "ext2/ext3/ext4", FileSystemKind::Local},
        TypeCase{"Tmpfs", 0x01021994, "", "tmpfs", FileSystemKind::Local},
        TypeCase{"Xfs", 0x58465342, "", "xfs", FileSystemKind::Local},
        TypeCase{"Nfs", 0x6969, "", "nfs", FileSystemKind::Network},
        TypeCase{"Cifs", 0xFF534D42, "", "cifs", FileSystemKind::Network},
        TypeCase{"Smb3", 0xFE534D42, "", "smb3", FileSystemKind::Network},
        TypeCase{"Ceph", 0x00C36400, "", "ceph", FileSystemKind::Network},
        TypeCase{"Sshfs", 0x65735546, "fuse.sshfs", "fuse.sshfs", FileSystemKind::NoSharedLocks},
        TypeCase{"Glusterfs", 0x65735546, "fuse.glusterfs", "fuse.glusterfs",
                 FileSystemKind::Network},
        TypeCase{"OtherFuse", 0x65735546, "fuse.rclone", "fuse.rclone", FileSystemKind::Network},
        TypeCase{"FuseWithoutMountLine", 0x65735546, "", "fuse", FileSystemKind::Network},
        TypeCase{"FuseOfALocalDisk", 0x65735546, "fuseblk", "fuseblk", FileSystemKind::Local},
        TypeCase{"UnknownNumberNamedNetwork", 0x12345678, "nfs4", "nfs4", FileSystemKind::Network},
        TypeCase{"UnknownNumberNamed", 0x12345678, "weirdfs", "weirdfs", FileSystemKind::Unknown},
        TypeCase{"UnknownNumberUnnamed", 0x12345678, "", "unknown (0x12345678)",
                 FileSystemKind::Unknown}),
    [](const testing::TestParamInfo<TypeCase>& row) { return std::string(row.param.name); });

// Two FUSE mounts and a bind of one of them over another directory, as
// /proc/self/mountinfo lists them (optional fields of varying number).
constexpr const char* kMountInfo =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "30 22 0:45 / /srv/game rw,nosuid,nodev,relatime shared:12 master:3 - fuse.glusterfs "
    "h1:/zv rw,user_id=0,group_id=0\n"
    "31 22 0:46 / /mnt/remote rw,nosuid,nodev,relatime - fuse.sshfs bbs@h2:/game rw\n"
    "32 22 0:46 /sub /mnt/bound rw,relatime shared:14 - fuse.sshfs bbs@h2:/game rw\n";

TEST(MountTable, TheLineOfTheDeviceGivesTheType) {
    EXPECT_EQ(MountTypeOfDevice(kMountInfo, 0, 45), "fuse.glusterfs");
    // Two lines carry 0:46, the mount and its bind. Both name the same type, so it does not matter
    // which of them is found.
    EXPECT_EQ(MountTypeOfDevice(kMountInfo, 0, 46), "fuse.sshfs");
    EXPECT_EQ(MountTypeOfDevice(kMountInfo, 254, 0), "ext4");
    EXPECT_EQ(MountTypeOfDevice(kMountInfo, 0, 4), "");  // 0:4 is not 0:45
    EXPECT_EQ(MountTypeOfDevice("", 0, 45), "");
    // The second line has the right device but no " - " separator, after which the type would
    // stand. It must give "" and not a word from the wrong column.
    EXPECT_EQ(MountTypeOfDevice("garbage line\n30 22 0:45 / /x rw\n", 0, 45), "");
}

// Uses the real system, so it can't name the type it expects: the result differs between machines.
// It asks only that some type was found.
TEST(FileSystemOf, TheTestsOwnDirectoryIsFoundAndNamed) {
    const FileSystemInfo fs = FileSystemOf(".");
    EXPECT_FALSE(fs.type.empty());
    EXPECT_NE(fs.type, "unknown");
    // A path that can't be examined yields the plain word "unknown", without the number in
    // brackets that an unlisted type gets.
    EXPECT_EQ(FileSystemOf("/no/such/directory/here").type, "unknown");
}

// Unset and empty mean the same. The words are matched exactly, case included, and any other text
// is Unknown and not Unsaid, so that the verdict can tell the sysop about it.
TEST(SharedUse, TheSettingsWords) {
    EXPECT_EQ(SharedUseOf(nullptr), SharedUse::Unsaid);
    EXPECT_EQ(SharedUseOf(""), SharedUse::Unsaid);
    EXPECT_EQ(SharedUseOf("one-host"), SharedUse::OneHost);
    EXPECT_EQ(SharedUseOf("several-hosts"), SharedUse::SeveralHosts);
    EXPECT_EQ(SharedUseOf("One-Host"), SharedUse::Unknown);
    EXPECT_EQ(SharedUseOf("yes"), SharedUse::Unknown);
}

// One combination of kind and setting, with the outcome as two flags; the exact wording is left to
// the test of the texts below.
struct VerdictCase {
    const char* name;
    FileSystemKind kind;
    const char* setting;  // ZEVUR_SHARED_FS, null when unset
    bool refused;
    bool warned;
};

class Verdicts : public testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, RefuseWarnOrRunQuietly) {
    const VerdictCase& c = GetParam();
    // A made-up type name shows that the verdict rests on the kind alone and that the name is only
    // carried into the texts.
    const FileSystemInfo fs{"sometype", c.kind};
    // The raw word goes along with its parsed meaning because an Unknown value no longer holds the
    // text that the warning quotes.
    const SharedDirectoryVerdict v = JudgeSharedDirectory(fs, SharedUseOf(c.setting), c.setting);
    // rfind with position 0 can match only at the very start, so this is a prefix test. The rest
    // of the line varies with kind and setting.
    EXPECT_EQ(v.logLine.rfind("game directory on sometype", 0), 0u) << v.logLine;
    EXPECT_EQ(!v.refusal.empty(), c.refused) << v.refusal;
    EXPECT_EQ(!v.warning.empty(), c.warned) << v.warning;
    // A refusal has to give the reason and the setting that lifts it, or the sysop could not get
    // the door started.
    if (c.refused) {
        EXPECT_NE(v.refusal.find("locks do not reach other hosts"), std::string::npos);
        EXPECT_NE(v.refusal.find("ZEVUR_SHARED_FS=one-host"), std::string::npos);
    }
}

// Local and Unknown kinds run quietly unless the word is not understood. Network warns until the
// sysop says how the directory is used, and either valid word silences it. NoSharedLocks is
// refused even with several-hosts, since no setup makes its locks reach another host; only
// one-host lets it run. Refused rows expect no warning beside the refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, Verdicts,
    testing::Values(
        VerdictCase{"LocalUnset", FileSystemKind::Local, nullptr, false, false},
        VerdictCase{"LocalOneHost", FileSystemKind::Local, "one-host", false, false},
        VerdictCase{"UnknownTypeUnset", FileSystemKind::Unknown, nullptr, false, false},
        VerdictCase{"NetworkUnset", FileSystemKind::Network, nullptr, false, true},
        VerdictCase{"NetworkEmpty", FileSystemKind::Network, "", false, true},
        VerdictCase{"NetworkFollowsTheReadme", FileSystemKind::Network, "several-hosts", false,
                    false},
        VerdictCase{"NetworkOneHost", FileSystemKind::Network, "one-host", false, false},
        VerdictCase{"NetworkWordNotUnderstood", FileSystemKind::Network, "yes", false, true},
        VerdictCase{"LocalWordNotUnderstood", FileSystemKind::Local, "yes", false, true},
        VerdictCase{"SshfsUnset", FileSystemKind::NoSharedLocks, nullptr, true, false},
        VerdictCase{"SshfsSeveralHosts", FileSystemKind::NoSharedLocks, "several-hosts", true,
                    false},
        VerdictCase{"SshfsOneHost", FileSystemKind::NoSharedLocks, "one-host", false, false}),
    [](const testing::TestParamInfo<VerdictCase>& row) { return std::string(row.param.name); });

// Compares whole texts, so a change of wording, of the README section's title or of the variable's
// name must be made here as well.
TEST(Verdicts, TextsNameTheTypeTheReadmeSectionAndTheSetting) {
    const SharedDirectoryVerdict gluster = JudgeSharedDirectory(
        {"fuse.glusterfs", FileSystemKind::Network}, SharedUse::Unsaid, nullptr);
    EXPECT_EQ(gluster.logLine, "game directory on fuse.glusterfs (network or cluster)");
    EXPECT_EQ(gluster.warning,
              "Warning: the game directory is on fuse.glusterfs, a network or cluster file "
              "system: nodes on several hosts need the setup in README, section \"Several "
              "hosts\" (then set ZEVUR_SHARED_FS=several-hosts; ZEVUR_SHARED_FS=one-host if "
              "only this host uses it)");
    const SharedDirectoryVerdict sshfs = JudgeSharedDirectory(
        {"fuse.sshfs", FileSystemKind::NoSharedLocks}, SharedUse::Unsaid, nullptr);
    EXPECT_EQ(sshfs.refusal,
              "game directory on fuse.sshfs: its locks do not reach other hosts, so nodes there "
              "would lose updates; set ZEVUR_SHARED_FS=one-host if no other host runs nodes on "
              "it");
    // With a word set, the log line repeats it after the kind; the first log line above, with none
    // set, ends at the kind.
    const SharedDirectoryVerdict local = JudgeSharedDirectory(
        {"ext2/ext3/ext4", FileSystemKind::Local}, SharedUse::OneHost, "one-host");
    EXPECT_EQ(local.logLine, "game directory on ext2/ext3/ext4 (local), ZEVUR_SHARED_FS=one-host");
    // Even on a local disk, where sharing is no concern, a word that is not understood is quoted
    // back.
    const SharedDirectoryVerdict odd =
        JudgeSharedDirectory({"tmpfs", FileSystemKind::Local}, SharedUse::Unknown, "1host");
    EXPECT_EQ(odd.warning,
              "Warning: ZEVUR_SHARED_FS=1host is not understood (one-host or several-hosts)");
}

// ESTALE gets the hint because a stale handle is typical of network file systems. EIO is the
// counter-case: its text must end at the system's own message.
TEST(FailureText, AStaleHandlesCauseNamesTheReadmeSection) {
    EXPECT_EQ(DescribeFailure("read", "ZEVUR.DAT", ESTALE),
              "read ZEVUR.DAT: Stale file handle (the game directory is shared between hosts: "
              "see README, section \"Several hosts\")");
    EXPECT_EQ(DescribeFailure("read", "ZEVUR.DAT", EIO), "read ZEVUR.DAT: Input/output error");
}

}  // namespace
