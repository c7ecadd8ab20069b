// Texts from the host game's files that try to drive the caller's terminal
// (a title change ESC ] 0 ; ... BEL, a screen clear ESC [ 2 J, bells,
// backspaces, line ends, the codes that clear the screen or ask the
// terminal for its cursor): they reach neither the caller nor the console as
// control bytes or sequences other than colours, their colour codes still
// colour them, and the door's own bytes around them stay as they are. Also
// DEL at the planet prompt.
#include <string>

#include "console/Console.h"
#include "gamedata/GameInfo.h"
#include "spy/Commands.h"
#include "spy/SpyRecords.h"
#include "tests/support/MenuWorld.h"

namespace menutest {
namespace {

const std::string kHostileName = "~JEvil\x1b]0;pwned\a\x1b[2J~2~5~KLord\r\n~";
const std::string kShownName = "~JEvil]0;pwned[2J~KLord";
const std::string kHostileCodename = "Bad\bGuy\x7f";
const std::string kHostileSector = "G\x1b[H\x07ma";
const std::string kShownSector = "G[Hma";

// The control bytes that are not those of the door's own texts and colour
// sequences: everything below 32 except ESC, CR and LF, and DEL; and ESC
// only as the start of a colour sequence (ESC [ digits ; m).
void ExpectNoStrayControls(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' || c == '\n')
            continue;
        if (c == 0x1b) {
            size_t j = i + 1;
            ASSERT_LT(j, bytes.size());
            ASSERT_EQ(bytes[j], '[') << "at " << i;
            ++j;
            while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';'))
                ++j;
            ASSERT_LT(j, bytes.size());
            EXPECT_EQ(bytes[j], 'm') << "a sequence other than a colour at " << i;
            continue;
        }
        EXPECT_FALSE(c < 0x20 || c == 0x7f) << "control byte " << int{c} << " at " << i;
    }
}

class FileTextTest : public CallerTest {
  protected:
    void SetUp() override {
        world.players[kStranger].name = kHostileName;
        world.info.SectorNames[3] = kHostileSector;  // planets 20-29
        CallerTest::SetUp();
        game.mySpy = SpyRecord{};
        game.mySpy.Codename = kHostileCodename;
        game.mySpy.Owner = kCaller;
        game.mySpy.Skill = 42;
        game.mySpy.Location = kStrangerHome;
        game.mySpy.Destination = kStrangerHome;
        game.hasSpy = true;
    }
};

TEST_F(FileTextTest, ReportShowsHostileNamesWithoutTheirControls) {
    SpyReport(call, game);
    const std::string out = Received();
    ExpectNoStrayControls(out);
    EXPECT_NE(out.find(RemoteLn("~NName: ~L\"BadGuy\"        ~NSkill: ~L42")), std::string::npos)
        << out;
    EXPECT_NE(out.find(RemoteLn("~NLocation: ~L" + kShownSector + " 1")), std::string::npos);
    // The name's own colour codes still colour it: light red, then light green.
    EXPECT_NE(out.find(RemoteLn("~NOwner: ~L" + kShownName)), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[1;31mEvil]0;pwned[2J\x1b[0m\x1b[1;32mLord\r\n"), std::string::npos);

    // The console: nothing rang, nothing was cleared, the rows are in order.
    EXPECT_EQ(call.console.BellCount(), 0);
    for (int row = 1; row <= 23; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const uint8_t ch = call.console.CellAt(column, row).ch;
            EXPECT_FALSE(ch < 0x20 && ch != 0) << column << "," << row;
            EXPECT_NE(ch, 0x7f) << column << "," << row;
        }
    }
}

// The sector's name is shown where its letter was typed and taken back with
// one erase per character shown, so the prompt is left as it was.
TEST_F(FileTextTest, PlanetPromptShowsAndErasesTheShownSectorName) {
    std::string erase;
    for (size_t i = 0; i < kShownSector.size() + 1; ++i) erase += "\b \b";
    Send(
        "c\x7f"
        "b3");
    EXPECT_EQ(ReadPlanetCode(call, game.info), 13);
    const std::string out = Received();
    EXPECT_EQ(out, kShownSector + " " + erase + "Beta 3\r\n");
}

// For a UTF-8 caller the name's bytes from 0x80 up are characters, never C1
// controls: 0x9B (CSI on an 8-bit terminal) arrives as the cent sign.
const std::string kC1Name =
    "\x9b"
    "2J\x9d"
    "0;x\x07Zo\x89";

class Utf8FileTextTest : public FileTextTest {
  protected:
    void SetUp() override {
        setenv("ZEVUR_CHARSET1", "utf8", 1);
        FileTextTest::SetUp();
        world.players[kStranger].name = kC1Name;
        ApplyWorld();
    }
    void TearDown() override {
        FileTextTest::TearDown();
        unsetenv("ZEVUR_CHARSET1");
    }
};

TEST_F(Utf8FileTextTest, NoC1ControlReachesTheCaller) {
    SpyReport(call, game);
    const std::string out = Received();
    ExpectNoStrayControls(out);
    EXPECT_NE(out.find("\xC2\xA2"
                       "2J\xC2\xA5"
                       "0;xZo\xC3\xAB\r\n"),
              std::string::npos)
        << out;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        const auto next = static_cast<unsigned char>(out[i + 1]);
        EXPECT_FALSE(c == 0xC2 && next >= 0x80 && next <= 0x9F) << "a C1 control at " << i;
    }
}

}  // namespace
}  // namespace menutest
