// The sysop's status pages that the start-up fills: two rows of page 1 with
// the version, the credit and the caller's name, and the "exit" page 6.
#include <gtest/gtest.h>

#include <string>

#include "call/DoorState.h"
#include "spy/StatusPages.h"

namespace {

class StartupStatusTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetDoorState(); }
};

TEST_F(StartupStatusTest, PageOneHoldsVersionCreditAndTheCallersName) {
    const struct {
        const char* name;
        std::string shown;  // the last 19 columns of row 2
    } cases[] = {
        {"Abcdefghijklmnopqrstuvwxyz", "Abcdefghijklmnopqrs"},  // 26 characters cut to 19
        {"Bob", "Bob" + std::string(16, ' ')},
        {"", std::string(19, ' ')},
    };
    for (const auto& c : cases) {
        DoorState.UserName = c.name;
        DoorState.StatusPages[3] = "left over";
        FillStatusPages();
        const std::string& page = DoorState.StatusPages[1];
        ASSERT_EQ(page.size(), 154u) << c.name;
        EXPECT_EQ(
            page.substr(0, 80),
            "  Brackmoor Software   KORVATHI REALMS MODULE:  ZEVUR V1.00" + std::string(21, ' '));
        const std::string row2 = page.substr(80);
        EXPECT_EQ(row2[0], ' ');
        EXPECT_NE(row2.substr(1, 20), std::string(20, ' '));  // the credit
        EXPECT_EQ(row2.substr(21, 18), std::string(18, ' '));
        EXPECT_EQ(row2.substr(39, 16), "Alt-C - Chat w/ ");
        EXPECT_EQ(row2.substr(55), c.shown);
        for (int n : {2, 3, 4, 5, 7, 8, 9, 10}) EXPECT_EQ(DoorState.StatusPages[n], "") << n;
        EXPECT_EQ(DoorState.StatusPages[6], "exit");
    }
}

}  // namespace
