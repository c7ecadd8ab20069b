// The Fire command through the real output path, with a caller on a socket.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "os/Files.h"
#include "os/Random.h"
#include "spy/Commands.h"
#include "spy/SpyRecords.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"

namespace {

using spytest::Bytes;
using spytest::Spy;

using menutest::kCaller;
using menutest::kHome;
using menutest::kStranger;
using menutest::ReadFile;
using menutest::Remote;
using menutest::RemoteLn;
using menutest::WriteFile;

const std::string kQuestion = "~JAre you ~6ABSOLUTELY SURE~7~J you want to FIRE him???";

class FireSpyTest : public menutest::CallerTest {
  protected:
    void SetUp() override {
        menutest::CallerTest::SetUp();
        other = Spy("Other", kStranger, 4, 30, 30, 0);
        mine = Spy("Nightjar", kCaller, 7, kHome, 40, 25);
        WriteFile(kSpyFileName, Bytes({other, mine}));
        ASSERT_TRUE(FindMySpy(game));
    }
    SpyRecord other, mine;
};

TEST_F(FireSpyTest, WithoutASpyThereIsNoQuestion) {
    game.hasSpy = false;
    FireSpy(call, game);
    EXPECT_EQ(Received(), RemoteLn("~BYou don't have a spy!  Try hiring one first!"));
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes({other, mine}));
}

TEST_F(FireSpyTest, AnsweringNoLeavesTheSpyAsHeWas) {
    Send("n");
    FireSpy(call, game);
    EXPECT_EQ(Received(), Remote(kQuestion) + RemoteLn("N"));
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes({other, mine}));
    EXPECT_TRUE(game.hasSpy);
    EXPECT_EQ(game.mySpy.Codename, "Nightjar");
}

// The record stays with Owner 255 and no codename, everything else kept; the
// closing line comes with Chance(50). Draws from the seed 0 are 0, 3, 86:
// the first says yes, the third no.
TEST_F(FireSpyTest, FiringMarksTheRecordDroppedInPlace) {
    for (int skip : {0, 2}) {
        SCOPED_TRACE(skip);
        WriteFile(kSpyFileName, Bytes({other, mine}));
        ASSERT_TRUE(FindMySpy(game));
        game.random.SetSeed(0);
        for (int i = 0; i < skip; ++i) game.random.Below(100);
        Send("Y");
        FireSpy(call, game);
        std::string expected =
            Remote(kQuestion) + RemoteLn("Y") + RemoteLn("~GOk... He's toast...");
        if (skip == 0)
            expected += RemoteLn("~CBut he says you haven't seen the last of him!");
        EXPECT_EQ(Received(), expected);
        EXPECT_FALSE(game.hasSpy);
        EXPECT_EQ(ReadFile(kSpyFileName), Bytes({other, Spy("", 255, 7, kHome, 40, 25)}));
    }
}

// Hiring again at once appends the new spy while the fired one is still in
// the file; the next entry pass leaves the fired one out.
TEST_F(FireSpyTest, AfterFiringANewSpyIsAppended) {
    Send("y");
    FireSpy(call, game);
    ASSERT_FALSE(game.hasSpy);
    SpyRecord fresh = Spy("Fresh", kCaller, 1, kHome, kHome, 0);
    game.mySpy = fresh;
    SaveMySpy(game);
    SpyRecord fired = Spy("", 255, 7, kHome, 40, 25);
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes({other, fired, fresh}));
    ASSERT_TRUE(FindMySpy(game));
    EXPECT_EQ(game.mySpy.Codename, "Fresh");
}

// Another node's pass removed the record: nothing is written, game.hasSpy stays
// set, and the closing lines come all the same.
TEST_F(FireSpyTest, WithTheRecordGoneNothingIsWritten) {
    WriteFile(kSpyFileName, Bytes({other}));
    game.random.SetSeed(0);
    Send("Y");
    FireSpy(call, game);
    EXPECT_EQ(Received(), Remote(kQuestion) + RemoteLn("Y") + RemoteLn("~GOk... He's toast...") +
                              RemoteLn("~CBut he says you haven't seen the last of him!"));
    EXPECT_TRUE(game.hasSpy);
    EXPECT_EQ(ReadFile(kSpyFileName), Bytes({other}));
}

TEST_F(FireSpyTest, AVanishedFileIsARuntimeError) {
    std::filesystem::remove(kSpyFileName);
    Send("Y");
    try {
        FireSpy(call, game);
        FAIL() << "no run-time error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.code, kErrorFileNotFound);
    }
    EXPECT_FALSE(std::filesystem::exists(kSpyFileName));
}

}  // namespace
