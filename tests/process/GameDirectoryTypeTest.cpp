// The built door names the file system of its game directory in the call
// log at every start; on a local disk it warns of nothing, and a word in
// ZEVUR_SHARED_FS that it does not understand is said once, on the console
// and in the call log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/FileSystemType.h"
#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"

namespace {

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
    return n;
}

class GameDirectoryType : public testing::Test {
  protected:
    void SetUp() override { menutest::WriteWorldIn(dir_.path(), menutest::SampleWorld()); }
    // One visit that quits at once; the call log and the console's last
    // screen.
    void Visit(std::vector<std::pair<std::string, std::string>> env) {
        doortest::DoorOptions options;
        options.env = std::move(env);
        doortest::Door door(dir_.path(), "Q", options);
        door.Received();
        ASSERT_EQ(door.Wait(), 0) << door.Output();
        log_ = menutest::ReadFile(dir_.path() + "/ZEVUR.LOG");
        screen_ = door.Screen();
    }
    menutest::TempDir dir_;
    std::string log_;
    std::string screen_;
};

TEST_F(GameDirectoryType, ALocalDiskIsNamedInTheLogWithoutAWarning) {
    const FileSystemInfo fs = FileSystemOf(dir_.path().c_str());
    if (fs.kind != FileSystemKind::Local)
        GTEST_SKIP() << "the temporary directory is on " << fs.type << ", not a local disk";
    Visit({});
    EXPECT_EQ(CountOf(log_, "] game directory on " + fs.type + " (local)\n"), 1u) << log_;
    EXPECT_EQ(CountOf(log_, "Warning"), 0u) << log_;
    EXPECT_EQ(CountOf(screen_, "Warning"), 0u) << screen_;
}

TEST_F(GameDirectoryType, ASettingNotUnderstoodIsSaidOnceOnTheConsoleAndInTheLog) {
    Visit({{"ZEVUR_SHARED_FS", "yes"}});
    const std::string warning = "ZEVUR_SHARED_FS=yes is not understood";
    EXPECT_EQ(CountOf(log_, "] Warning: " + warning), 1u) << log_;
    EXPECT_EQ(CountOf(screen_, warning), 1u) << screen_;
}

}  // namespace
