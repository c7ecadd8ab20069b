// The clock in whole seconds and the day number.
#include <gtest/gtest.h>

#include <ctime>

#include "call/ClockSeconds.h"
#include "os/Clock.h"
#include "os/ProcessClock.h"
#include "tests/support/TestClock.h"

namespace {

class ClockSecondsTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void TearDown() override {}
};

// Differences of readings, as the 32-bit count wraps in 2038.
int32_t Difference(int32_t from, int32_t to) {
    return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

TEST_F(ClockSecondsTest, DayNumbersCountFrom1970) {
    clock.Set({2026, 3, 14, 10, 57, 30, 0});
    struct Case {
        uint16_t year, month, day;
        int32_t expected;
    };
    const Case cases[] = {
        {1969, 12, 31, 0},
        {1900, 1, 1, 0},
        {1970, 1, 1, 1},
        {1970, 1, 31, 31},
        {1970, 2, 1, 32},
        {1970, 12, 31, 365},
        {1971, 1, 1, 366},
        {1972, 3, 1, 365 + 365 + 31 + 29 + 1},
        {1973, 1, 1, 365 + 365 + 366 + 1},
        // Centuries are not special: 2100 has a February 29.
        {2100, 3, 1, 47482 + 31 + 29 + 1},
        {2101, 1, 1, 47482 + 366 + 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DayNumber(c.year, c.month, c.day), c.expected)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST_F(ClockSecondsTest, DayNumberOfAnotherYearDoesNotDependOnToday) {
    clock.Set({2024, 6, 1, 12, 0, 0, 0});
    EXPECT_EQ(DayNumber(2023, 3, 1) - DayNumber(2023, 2, 28), 1);
    EXPECT_EQ(DayNumber(2024, 1, 1) - DayNumber(2023, 12, 31), 1);
    clock.Set({2023, 6, 1, 12, 0, 0, 0});
    EXPECT_EQ(DayNumber(2024, 3, 1) - DayNumber(2024, 2, 28), 2);
}

// The last second of a year and the first of the next are one second apart,
// for every year from 1970 on.
TEST_F(ClockSecondsTest, ContinuousAcrossEveryYearEnd) {
    for (int year = 1970; year <= 2500; ++year) {
        clock.Set({year, 12, 31, 23, 59, 59, 50});
        const int32_t last = ClockSeconds(clock);
        clock.AdvanceMs(500);
        const int32_t first = ClockSeconds(clock);
        ASSERT_EQ(Difference(last, first), 1) << year;
    }
}

// Month ends too, over the years where every fourth year is a leap year.
TEST_F(ClockSecondsTest, ContinuousAcrossEveryMonthEnd) {
    for (int year = 1970; year <= 2099; ++year) {
        for (int month = 1; month <= 12; ++month) {
            clock.Set({year, month, 1, 0, 0, 0, 0});
            const int32_t first = ClockSeconds(clock);
            clock.AdvanceMs(-1000);
            const int32_t last = ClockSeconds(clock);
            ASSERT_EQ(Difference(last, first), 1) << year << "-" << month;
        }
    }
}

// A reading is the POSIX time of the same date and time plus one day.
TEST_F(ClockSecondsTest, ReadingIsPosixTimePlusOneDay) {
    const LocalDateTime moments[] = {
        {1970, 1, 1, 0, 0, 0, 0},     {1999, 12, 31, 23, 59, 59, 99}, {2000, 2, 29, 12, 34, 56, 0},
        {2026, 3, 14, 10, 57, 30, 0}, {2037, 12, 31, 23, 59, 59, 0},
    };
    for (const LocalDateTime& t : moments) {
        clock.Set(t);
        tm broken{};
        broken.tm_year = t.year - 1900;
        broken.tm_mon = t.month - 1;
        broken.tm_mday = t.day;
        broken.tm_hour = t.hour;
        broken.tm_min = t.minute;
        broken.tm_sec = t.second;
        const int64_t posix = timegm(&broken);
        EXPECT_EQ(int64_t{ClockSeconds(clock)}, posix + 86400) << t.year;
    }
}

TEST_F(ClockSecondsTest, SecondsSinceMidnightIgnoresHundredths) {
    clock.Set({2026, 3, 14, 10, 57, 30, 99});
    EXPECT_EQ(SecondsSinceMidnight(clock), 10 * 3600 + 57 * 60 + 30);
    clock.Set({2026, 3, 14, 0, 0, 0, 0});
    EXPECT_EQ(SecondsSinceMidnight(clock), 0);
    clock.Set({2026, 3, 14, 23, 59, 59, 99});
    EXPECT_EQ(SecondsSinceMidnight(clock), 86399);
}

}  // namespace
