// Hiring a spy: the money check, the list of own planets, the start planet,
// typed and random codenames, what is stored and charged; and hiring again
// after firing.
#include <string>

#include "call/DoorState.h"
#include "gamedata/GameInfo.h"
#include "os/FilesByName.h"
#include "os/Random.h"
#include "spy/Codenames.h"
#include "spy/Commands.h"
#include "spy/SpyRecords.h"
#include "tests/support/MenuWorld.h"

namespace menutest {
namespace {

// The caller's three planets, each name padded to 20 columns. The comparisons are exact, so the
// trailing spaces count.
const std::string kOwnList = "Beta 2              Beta 3              Epsilon 7           \r\n";
const std::string kWhere = Remote("~CWhere would you like him to start out: ~K");
const std::string kCodenamePrompt =
    RemoteLn("~JNow for the important part... ~KWhat is his Codename (Press ~(ENTER~) ~Kfor a") +
    Remote("random Codename): ~L");

// Decodes the spy file record by record. The loop stops before an incomplete record at the end,
// and the size check then fails the calling test instead of letting leftover bytes pass unseen.
std::vector<SpyRecord> SpyFile() {
    const std::string bytes = ReadFile(kSpyFileName);
    std::vector<SpyRecord> spies;
    for (size_t at = 0; at + kSpyRecordSize <= bytes.size(); at += kSpyRecordSize)
        spies.push_back(DecodeSpyRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
    EXPECT_EQ(bytes.size() % kSpyRecordSize, 0u);
    return spies;
}

// Tests that don't set Money themselves start with 1200 DTs, enough for two hires at 500 each.
class HireTest : public CallerTest {};

// The planet code needs no Enter: "b2" is complete after the digit. The editor capitalises each
// word and echoes the trailing space, but the stored codename loses that space and keeps the two
// inner ones.
TEST_F(HireTest, ExactlyFiveHundredHiresWithATypedCodename) {
    game.info.Money = 500;
    Send("b2dark  fox \r");
    HireSpy(call, game);
    EXPECT_EQ(Received(), kOwnList + kWhere + "Beta 2\r\n" + kCodenamePrompt + "Dark  Fox \r\n" +
                              RemoteLn("~CDark  Fox~K reporting for duty..."));
    EXPECT_EQ(game.info.Money, 0);
    EXPECT_TRUE(game.hasSpy);
    const std::vector<SpyRecord> spies = SpyFile();
    ASSERT_EQ(spies.size(), 1u);
    EXPECT_EQ(spies[0].Codename, "Dark  Fox");
    EXPECT_EQ(spies[0].Owner, kCaller);
    EXPECT_EQ(spies[0].Skill, 1);
    EXPECT_EQ(spies[0].Location, kHome);
    EXPECT_EQ(spies[0].Destination, kHome);
    // Location equals Destination and the arrival is 0: a new spy is not travelling.
    EXPECT_EQ(spies[0].ArrivalTick, 0);
}

TEST_F(HireTest, TooLittleMoneyIsRefusedBeforeAnything) {
    // 499 is one short of the price, and the negative amount must compare as signed. No keys are
    // sent, as the refusal comes before the first prompt.
    for (int32_t money : {499, 0, -5}) {
        game.info.Money = money;
        HireSpy(call, game);
        EXPECT_EQ(Received(),
                  RemoteLn("~BSorry, but you need 500 DTs to hire the services of a Spy..."))
            << money;
        EXPECT_EQ(game.info.Money, money);
        EXPECT_FALSE(game.hasSpy);
        EXPECT_FALSE(FileExists(kSpyFileName));
    }
}

TEST_F(HireTest, EmptyAnswerTakesACodenameFromTheGuildsList) {
    // Seed right before the hire: the expected name holds only if the codename is the first number
    // drawn.
    game.random.SetSeed(0x12345678);  // the next Below(30) is 23
    Send("B3\r");
    HireSpy(call, game);
    const std::string out = Received();
    const std::string greeting = RemoteLn("~CAgent 666~K reporting for duty...");
    ASSERT_GE(out.size(), greeting.size());
    EXPECT_EQ(out.substr(out.size() - greeting.size()), greeting);
    EXPECT_EQ(kRandomCodenames[23], "Agent 666");
    ASSERT_EQ(SpyFile().size(), 1u);
    EXPECT_EQ(SpyFile()[0].Codename, "Agent 666");
    EXPECT_EQ(SpyFile()[0].Location, kNextDoor);
    EXPECT_EQ(game.info.Money, 700);
}

TEST_F(HireTest, TheCodenameEditorTakesTwelveCharacters) {
    // Thirteen letters are typed; the "m" finds no room and is dropped.
    Send("b2abcdefghijklm\r");
    HireSpy(call, game);
    EXPECT_EQ(game.mySpy.Codename, "Abcdefghijkl");
    EXPECT_EQ(SpyFile()[0].Codename, "Abcdefghijkl");
}

struct Refusal {
    const char* keys;
    std::string tail;  // what follows the planet prompt
};

TEST_F(HireTest, StopsWithoutChargeOnAForeignPlanetOrAnAbort) {
    const std::string notOwn = RemoteLn("~BSorry, but you must start on a planet you own...");
    // In the last case "c" completes to "Gamma ", six characters, so Enter takes back six before
    // "Abort!" is shown.
    const Refusal cases[] = {
        {"b4", "Beta 4\r\n" + notOwn},  // another player's planet
        {"B5", "Beta 5\r\n" + notOwn},  // nobody's planet
        {"\r", "Abort!\r\n"},           // Enter at the sector letter
        {"c\r", "Gamma " + std::string("\b \b\b \b\b \b\b \b\b \b\b \b") + "Abort!\r\n"},
    };
    for (const Refusal& c : cases) {
        // The cases share one game without a reset, which works because a refusal changes neither
        // the money, the spy nor the file.
        Send(c.keys);
        HireSpy(call, game);
        EXPECT_EQ(Received(), kOwnList + kWhere + c.tail) << c.keys;
        EXPECT_EQ(game.info.Money, 1200);
        EXPECT_FALSE(game.hasSpy);
        EXPECT_FALSE(FileExists(kSpyFileName));
    }
}

TEST_F(HireTest, APlayerWithASpyCannotHireAnother) {
    // With 1200 DTs at hand, only the existing spy can cause this refusal.
    game.hasSpy = true;
    HireSpy(call, game);
    EXPECT_EQ(Received(), RemoteLn("~BYou already have a spy!"));
    EXPECT_EQ(game.info.Money, 1200);
}

TEST_F(HireTest, AfterFiringHiringIsAllowedAgainAndAppends) {
    // Hire, fire, hire again and report, all through the menu.
    Send("Hb2\rFyHb3bond\rRq");
    CommandMenu(call, game);
    const std::string out = Received();
    // Searched in pieces, since the first codename and the extra line after a firing depend on
    // random draws.
    EXPECT_NE(out.find(RemoteLn("~GOk... He's toast...")), std::string::npos) << out;
    EXPECT_NE(out.find(RemoteLn("~CBond~K reporting for duty...")), std::string::npos);
    EXPECT_NE(out.find(RemoteLn("~NLocation: ~LBeta 3")), std::string::npos);
    // 1200 less two hires at 500: firing gives nothing back.
    EXPECT_EQ(game.info.Money, 200);
    EXPECT_TRUE(game.hasSpy);
    const std::vector<SpyRecord> spies = SpyFile();
    ASSERT_EQ(spies.size(), 2u);
    // The fired spy's record keeps its place with its codename cleared, so the new one comes
    // second.
    EXPECT_EQ(spies[0].Owner, 255);
    EXPECT_EQ(spies[0].Codename, "");
    EXPECT_EQ(spies[1].Owner, kCaller);
    EXPECT_EQ(spies[1].Codename, "Bond");
    EXPECT_EQ(spies[1].Location, kNextDoor);
}

}  // namespace
}  // namespace menutest
