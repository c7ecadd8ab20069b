// SIGTERM or SIGHUP while the security sweep's spinner turns: the door ends
// at once, with the normal end (the game info written back), instead of
// after the rest of the animation (three pauses of 2.5 seconds).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "gamedata/GameInfo.h"
#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"

namespace {

using doortest::Door;
using menutest::ReadFile;

class SweepSignal : public ::testing::TestWithParam<int> {};

TEST_P(SweepSignal, EndsTheSpinnerAtOnceAsANormalEnd) {
    const int signal = GetParam();
    menutest::TempDir dir;
    const menutest::World world = menutest::SampleWorld();
    menutest::WriteWorldIn(dir.path(), world);
    Door door(dir.path(), "S");
    std::string got;
    ASSERT_TRUE(door.ReadUntil("Checking security records", got)) << got << door.Output();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(door.pid(), signal), 0);
    EXPECT_EQ(door.Wait(), 0) << door.Output();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ measured ] signal %d in the sweep's spinner ended the door in %.3f s\n", signal,
                seconds);
    // The animation left would take over 5 seconds.
    EXPECT_LT(seconds, 1.5);
    EXPECT_EQ(ReadFile(dir.path() + "/KR-INFO.1"), FormatGameInfo(world.info));
}

INSTANTIATE_TEST_SUITE_P(Signals, SweepSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::string(param.param == SIGTERM ? "Sigterm" : "Sighup");
                         });

}  // namespace
