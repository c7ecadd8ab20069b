// The random source: its exact sequence, the odds of Chance over every
// possible draw, ChanceWhen as Chance or no draw, and the seed taken from the
// clock.
#include <gtest/gtest.h>

#include "os/Clock.h"
#include "os/ProcessClock.h"
#include "os/Random.h"
#include "tests/support/TestClock.h"

namespace {

constexpr uint32_t kMultiplier = 134775813u;

// The multiplier's inverse modulo 2^32 (Newton's iteration; it is odd).
uint32_t InverseOfMultiplier() {
    uint32_t inv = kMultiplier;
    for (int i = 0; i < 5; ++i) inv *= 2u - kMultiplier * inv;
    return inv;
}

// A seed whose next Below(100) is `draw`: the state after the step is
// the smallest one that scales to it.
uint32_t SeedDrawing(uint32_t draw) {
    uint64_t after = (static_cast<uint64_t>(draw) * (uint64_t{1} << 32) + 99) / 100;
    return (static_cast<uint32_t>(after) - 1u) * InverseOfMultiplier();
}

class RandomTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void TearDown() override {}

    RandomSource random;
};

TEST_F(RandomTest, KnownSequenceFromZero) {
    random.SetSeed(0);
    const uint16_t expected[] = {0, 3, 86, 20, 27};
    for (uint16_t e : expected) EXPECT_EQ(random.Below(100), e);
    // The state is the plain recurrence, which other code sets and reads.
    uint32_t state = 0;
    for (int i = 0; i < 5; ++i) state = state * kMultiplier + 1u;
    EXPECT_EQ(random.Seed(), state);
}

TEST_F(RandomTest, DrawsStayInRange) {
    random.SetSeed(12345);
    for (uint16_t n : {uint16_t{1}, uint16_t{2}, uint16_t{7}, uint16_t{100}, uint16_t{65535}}) {
        for (int i = 0; i < 1000; ++i) EXPECT_LT(random.Below(n), n);
    }
    EXPECT_EQ(random.Below(0), 0);
    // The top of the range is reached: the largest state scales to n - 1.
    random.SetSeed((0xFFFFFFFFu - 1u) * InverseOfMultiplier());
    EXPECT_EQ(random.Below(100), 99);
}

TEST_F(RandomTest, ChanceOddsOverEveryDraw) {
    ASSERT_EQ(InverseOfMultiplier() * kMultiplier, 1u);
    for (uint32_t r = 0; r < 100; ++r) {
        random.SetSeed(SeedDrawing(r));
        ASSERT_EQ(random.Below(100), r);
    }
    struct Case {
        uint8_t percent;
        int wins;  // of the 100 possible draws
    } cases[] = {{0, 100}, {1, 0},   {2, 1},    {10, 9},    {25, 24},
                 {50, 49}, {99, 98}, {100, 99}, {101, 100}, {255, 100}};
    for (const Case& c : cases) {
        int wins = 0;
        for (uint32_t r = 0; r < 100; ++r) {
            random.SetSeed(SeedDrawing(r));
            uint32_t before = random.Seed();
            if (random.Chance(c.percent))
                ++wins;
            // Exactly one draw per call, whatever the percentage.
            EXPECT_EQ(random.Seed(), before * kMultiplier + 1u);
        }
        EXPECT_EQ(wins, c.wins) << "Chance(" << int(c.percent) << ")";
    }
}

// ChanceWhen with `draw` set is Chance, draw for draw, for every possible
// draw and percentage; without it, no draw is made and it is false.
TEST_F(RandomTest, ChanceWhenDrawsExactlyAsChanceOrNotAtAll) {
    for (const int percent : {0, 1, 2, 10, 50, 99, 100, 101, 255}) {
        const auto p = static_cast<uint8_t>(percent);
        for (uint32_t r = 0; r < 100; ++r) {
            RandomSource model(SeedDrawing(r));
            random.SetSeed(SeedDrawing(r));
            EXPECT_EQ(random.ChanceWhen(true, p), model.Chance(p)) << percent << " draw " << r;
            EXPECT_EQ(random.Seed(), model.Seed());
            const uint32_t before = random.Seed();
            EXPECT_FALSE(random.ChanceWhen(false, p));
            EXPECT_EQ(random.Seed(), before);
        }
    }
}

TEST_F(RandomTest, RandomizeTakesTheTimeOfDay) {
    clock.Set(LocalDateTime{2026, 3, 14, 10, 57, 30, 45});
    random.Randomize(clock.Now());
    // Low half hours*256+minutes, high half seconds*256+hundredths.
    EXPECT_EQ(random.Seed(), (uint32_t{30 * 256 + 45} << 16) | uint32_t{10 * 256 + 57});
    clock.Set(LocalDateTime{2026, 3, 14, 23, 59, 59, 99});
    random.Randomize(clock.Now());
    EXPECT_EQ(random.Seed(), 0x3B63173Bu);
}

}  // namespace
