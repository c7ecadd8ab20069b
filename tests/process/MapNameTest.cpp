// A map name in the game info that holds control bytes: the door stops with
// "file not found" as for any missing map, and the line naming the cause
// reaches the console and standard error without them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"

namespace {

bool HasControl(const std::string& text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\n') || c == 0x7f)
            return true;
    }
    return false;
}

TEST(MapName, ControlBytesOfAMissingMapNeverReachTheConsole) {
    menutest::World world = menutest::SampleWorld();
    world.info.MapName = "G\a\x1b[2J";
    menutest::TempDir dir;
    const std::string old = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    menutest::WriteWorld(world);
    menutest::WriteInfoFile(world.info, 1);
    std::filesystem::remove(world.info.MapName + ".KR");  // the map is missing
    std::filesystem::current_path(old);

    doortest::Door door(dir.path(), "Q");
    EXPECT_EQ(door.Wait(), 2);
    const std::string screen = door.Screen();
    EXPECT_NE(screen.find("Runtime error 2"), std::string::npos) << screen;
    EXPECT_NE(screen.find("G[2J.KR"), std::string::npos) << screen;
    EXPECT_FALSE(HasControl(screen)) << screen;
    const std::string output = door.Output();
    EXPECT_NE(output.find("G[2J.KR"), std::string::npos) << output;
    EXPECT_FALSE(HasControl(output)) << output;
}

}  // namespace
