// The command menu as the caller sees it: greeting, prompt, help line,
// ignored keys, Quit with the parting lines, and the ways a call ends.
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "call/Call.h"
#include "call/DoorState.h"
#include "call/TermState.h"
#include "gamedata/GameInfo.h"
#include "os/Clock.h"
#include "spy/Commands.h"
#include "spy/SpyRecords.h"
#include "tests/support/GoldenFiles.h"
#include "tests/support/MenuWorld.h"

namespace menutest {
namespace {

const std::string kGreeting =
    " \033[0m\033[1;33m... and you find yourself walking into the local Vuv Oduvo.\r\n";
const std::string kPrompt =
    "\r\n\033[0m\033[33mYour Command, Sire? (\033[0m\033[32m?-Help\033[0m\033[33m): "
    "\033[0m\033[1;33m";
const std::string kNoSpyParting =
    std::string(8, ' ') +
    "\033[0m\033[1;33mA spy can be a real help with planning your conquests...  \r\n";
const std::string kSpyParting =
    std::string(18, ' ') + "\033[0m\033[1;33mDon't forget to give your spy orders!  \r\n";

// The help line's first bracketed key, spelled out byte by byte.
const std::string kBracketM =
    "\033[0m\033[1;37m\033[47m\335\033[0m\033[0m\033[30m\033[47mM"
    "\033[0m\033[1;30m\033[47m\336\033[40m\033[0m\033[1;32move  ";

class MenuTest : public GoldenCallerTest {};

TEST_F(MenuTest, GreetsHelpsIgnoresOtherKeysAndQuitsWithoutSpy) {
    Send("?xX\r9q");
    CommandMenu(call, game);
    const std::string help = RemoteLn(
        "~(M~)~Kove  ~(H~)~Kire  ~(F~)~Kire  ~(R~)~Keport  ~(S~)~Kecurity Sweep  "
        "~(Q~)~Kuit");
    EXPECT_EQ(help.substr(0, kBracketM.size()), kBracketM);
    EXPECT_EQ(Received(),
              kGreeting + kPrompt + "\r\n" + help + kPrompt + "Quit\r\n" + kNoSpyParting);
    EXPECT_FALSE(call.term.MustLeave);
}

TEST_F(MenuTest, PartingLineForAPlayerWithASpy) {
    game.mySpy = SpyRecord{};
    game.mySpy.Codename = "Zoltar";
    game.mySpy.Owner = kCaller;
    game.mySpy.Skill = 1;
    game.mySpy.Location = kHome;
    game.mySpy.Destination = kHome;
    SaveMySpy(game);  // the menu finds him itself
    Send("Q");
    CommandMenu(call, game);
    EXPECT_TRUE(game.hasSpy);
    EXPECT_EQ(Received(), kGreeting + kPrompt + "Quit\r\n" + kSpyParting);
}

TEST_F(MenuTest, CommandKeysInEitherCaseWriteTheirLineAndRun) {
    // Without a spy, Move and Report only say so; the lower-case keys work
    // like the capitals.
    Send("mRq");
    CommandMenu(call, game);
    const std::string noSpy = RemoteLn("~BYou don't have a spy!  Try hiring one first!");
    EXPECT_EQ(Received(), kGreeting + kPrompt + "Move Spy\r\n" + noSpy + kPrompt + "Report\r\n" +
                              noSpy + kPrompt + "Quit\r\n" + kNoSpyParting);
}

TEST_F(MenuTest, CarrierLostAtThePromptEndsWithoutPartingLine) {
    // The caller hangs up (EOF on the link) once the prompt waits.
    clock.SetSleepHook([this] { shutdown(peer, SHUT_WR); });
    CommandMenu(call, game);
    clock.SetSleepHook(nullptr);
    EXPECT_TRUE(call.term.MustLeave);
    EXPECT_EQ(Received(), kGreeting + kPrompt);
}

TEST_F(MenuTest, CallEndingInsideACommandStillWritesThePartingLine) {
    // The caller stops typing at the hire's planet prompt: the key wait runs
    // into the inactivity limit (fake clock), and the menu says goodbye.
    Send("h");
    CommandMenu(call, game);
    EXPECT_TRUE(call.term.MustLeave);
    const std::string out = Received();
    const std::string asleep = RemoteLn("~C~6You fell asleep!~7");
    ASSERT_NE(out.find(asleep), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - kNoSpyParting.size()), kNoSpyParting);
    EXPECT_EQ(out.find("Quit"), std::string::npos);
    EXPECT_EQ(game.info.Money, 1200);
}

}  // namespace
}  // namespace menutest
