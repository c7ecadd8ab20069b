// A /DEBUG call whose caller keeps the door busy: every report the caller
// asks for is a run of file operations, each a debug line of the call log.
// What one call adds to the log is capped, the cap is said once, and the
// call's end is still logged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "spy/SpyRecords.h"
#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"

namespace {

using doortest::Door;
using doortest::DoorOptions;
using menutest::ReadFile;
using menutest::WriteFile;

TEST(DebugFlood, OneCallAddsAtMostAMebibyteOfDebugLines) {
    menutest::World world = menutest::SampleWorld();
    menutest::TempDir dir;
    const std::string old = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    menutest::WriteWorld(world);
    menutest::WriteInfoFile(world.info, 1);
    WriteFile(kSpyFileName,
              spytest::Bytes({spytest::Spy("Bond", world.info.PlayerNumber, 4, menutest::kHome)}));
    std::filesystem::current_path(old);

    // Reports, each a read of the planets and the players: thousands of
    // debug lines, several mebibytes of them without a cap.
    DoorOptions options;
    options.args = {"/DEBUG"};
    Door door(dir.path(), std::string(6000, 'R') + "Q", options);
    const std::string got = door.Received();
    ASSERT_EQ(door.Wait(), 0) << door.Output();
    ASSERT_NE(got.find("Quit"), std::string::npos) << "the caller's keys were not all taken";

    const std::string log = ReadFile(dir.path() + "/ZEVUR.LOG");
    EXPECT_LT(log.size(), 1024u * 1024u + 16u * 1024u);
    const std::string said = "debug lines stopped: this call has logged 1024 KiB of them";
    const size_t at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log.size() << " bytes, no stop line";
    EXPECT_EQ(log.find(said, at + 1), std::string::npos);
    EXPECT_NE(log.find("call end: quit, exit 0\n", at), std::string::npos);
    RecordProperty("log_bytes", static_cast<int>(log.size()));
}

}  // namespace
