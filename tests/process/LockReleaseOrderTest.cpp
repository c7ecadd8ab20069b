// Where the door lets the shared lock go on this host's own disk: a hire's
// record is written under the lock, flushed once the lock is released (so
// that the flushes of nodes that hire at once overlap) and on the disk
// before the caller is shown anything after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "os/FileLock.h"
#include "spy/SpyRecords.h"
#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"

namespace {

using doortest::Door;
using doortest::DoorOptions;

// The lines of a trace made with strace -f -y, in order.
std::vector<std::string> TraceLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first line at or after `from` that matches `pattern`; -1 when none.
long FindLine(const std::vector<std::string>& lines, size_t from, const std::string& pattern) {
    const std::regex re(pattern);
    for (size_t i = from; i < lines.size(); ++i)
        if (std::regex_search(lines[i], re))
            return static_cast<long>(i);
    return -1;
}

TEST(LockReleaseOrder, AHiresRecordIsFlushedAfterTheReleaseAndBeforeHeIsShownMore) {
    if (!std::filesystem::exists(doortest::kStrace))
        GTEST_SKIP() << "strace is not installed";
    menutest::TempDir dir;
    menutest::World world = menutest::SampleWorld();
    const std::string old = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    menutest::WriteWorld(world);
    menutest::WriteInfoFile(world.info, 1);
    std::filesystem::current_path(old);
    // One foreign spy, so that the hire appends to a file that is there.
    menutest::WriteFile(
        dir.path() + "/" + kSpyFileName,
        spytest::Bytes(spytest::Spy("Ghost", menutest::kStranger, 1, menutest::kStrangerHome)));
    const std::string trace = dir.path() + "/trace.txt";
    DoorOptions options;
    options.prefix = {doortest::kStrace,
                      "-f",
                      "-qq",
                      "-y",
                      "-s",
                      "65536",
                      "-o",
                      trace,
                      "-e",
                      "trace=fcntl,pwrite64,write,writev,sendto,sendmsg,fsync,close"};
    Door door(dir.path(), "Hb2\rQ", options);
    const std::string got = door.Received();
    ASSERT_EQ(door.Wait(), 0) << door.Output();
    ASSERT_NE(got.find("reporting for duty"), std::string::npos) << got;
    ASSERT_EQ(std::filesystem::file_size(dir.path() + "/" + kSpyFileName), 2 * kSpyRecordSize);

    const std::vector<std::string> lines = TraceLines(trace);
    // The append of the hire's 21 bytes behind the foreign spy's record.
    const long append = FindLine(lines, 0, R"(pwrite64\(\d+<[^>]*/ZEVUR\.DAT>, .*, 21, 21\))");
    ASSERT_GE(append, 0) << "no append to ZEVUR.DAT in the trace";
    // The lock it was made under: the last one taken before it.
    long taken = -1;
    for (long i = 0; i < append; ++i)
        if (std::regex_search(
                lines[static_cast<size_t>(i)],
                std::regex(R"(fcntl\(\d+<[^>]*/ZEVUR\.LCK>, F_OFD_SETLKW?, \{l_type=F_WRLCK)")))
            taken = i;
    ASSERT_GE(taken, 0) << "the append was made without the lock";
    const long released =
        FindLine(lines, static_cast<size_t>(append), R"(close\(\d+<[^>]*/ZEVUR\.LCK>\))");
    const long flushed =
        FindLine(lines, static_cast<size_t>(append), R"(fsync\(\d+<[^>]*/ZEVUR\.DAT>\))");
    const long shown =
        FindLine(lines, static_cast<size_t>(append),
                 R"((write|writev|sendto|sendmsg)\(\d+<(socket|UNIX)[^>]*>, .*reporting for duty)");
    ASSERT_GE(released, 0) << "the lock was never let go";
    ASSERT_GE(flushed, 0) << "the hire's record was never flushed";
    ASSERT_GE(shown, 0) << "the screen after the hire was never sent: "
                        << lines[static_cast<size_t>(append)];
    EXPECT_LT(released, flushed) << "the flush was made while other nodes waited for the lock";
    EXPECT_LT(flushed, shown) << "the caller was shown the menu before his spy was on the disk";
}

}  // namespace
