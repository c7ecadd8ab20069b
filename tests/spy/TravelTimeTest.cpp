// Travel-time texts: minutes in days, hours and minutes, and the real time
// until a number of ticks has passed, on the fake clock.
#include <gtest/gtest.h>

#include <string>

#include "gamedata/GameInfo.h"
#include "os/Clock.h"
#include "os/ProcessClock.h"
#include "spy/Commands.h"
#include "spy/Game.h"
#include "tests/support/TestClock.h"

namespace {

TEST(TravelTimeTest, DurationsInDaysHoursAndMinutes) {
    const struct {
        int32_t minutes;
        const char* text;
    } cases[] = {{0, "0m"},          {45, "45m"},           {60, "1h 0m"},
                 {160, "2h 40m"},    {1440, "1d 0h 0m"},    {1500, "1d 1h 0m"},
                 {1501, "1d 1h 1m"}, {20159, "13d 23h 59m"}};
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.minutes), c.text) << c.minutes;
}

class EtaTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void TearDown() override {}

    Game game;
};

TEST_F(EtaTest, MinutesLeftInThisTickPlusWholeTicks) {
    game.info.TickMinutes = 60;
    clock.Set({2026, 3, 10, 10, 20, 0, 0});
    EXPECT_EQ(FormatEta(game.info, 2, clock.Now()), "2h 40m");
    EXPECT_EQ(FormatEta(game.info, 0, clock.Now()), "40m");
    clock.Set({2026, 3, 10, 10, 59, 30, 0});
    EXPECT_EQ(FormatEta(game.info, 0, clock.Now()), "1m");
    clock.Set({2026, 3, 10, 11, 0, 0, 0});
    EXPECT_EQ(FormatEta(game.info, 0, clock.Now()), "1h 0m");  // a whole tick begins now
}

TEST_F(EtaTest, TicksCountFromNewYearNotFromMidnight) {
    // 1 January 00:00 + 2 days 10:00 = 3540 minutes; with ticks of 1000
    // minutes the current tick began at 3000, so 460 minutes are left.
    game.info.TickMinutes = 1000;
    clock.Set({2026, 1, 3, 11, 0, 0, 0});
    EXPECT_EQ(FormatEta(game.info, 0, clock.Now()), "7h 40m");
    EXPECT_EQ(FormatEta(game.info, 1, clock.Now()), "1d 0h 20m");
}

TEST_F(EtaTest, ATickLengthThatIsNotPositiveCountsAsOneMinute) {
    clock.Set({2026, 3, 10, 10, 20, 0, 0});
    for (const int16_t bad : {int16_t{0}, int16_t{-60}}) {
        game.info.TickMinutes = bad;
        EXPECT_EQ(FormatEta(game.info, 2, clock.Now()), "3m") << bad;
    }
}

}  // namespace
