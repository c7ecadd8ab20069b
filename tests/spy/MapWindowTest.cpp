// The map window around a known map: frame, legend, planet codes in the
// colours of their owners, the window's edges, and planets sharing a cell.
#include <string>

#include "call/Call.h"
#include "call/DoorState.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "gamedata/Map.h"
#include "spy/Commands.h"
#include "tests/support/MenuWorld.h"

namespace menutest {
namespace {

// The window around B2, built cell by cell from the sample map.
std::string ExpectedWindow() {
    std::string cells[20][20];
    for (auto& row : cells)
        for (auto& cell : row) cell = "  ~H";
    cells[10][0] = "A5~H";     // stranger's, 20 units left: column 0
    cells[10][10] = "~CB2~H";  // the caller's own (B3 shares the cell)
    cells[10][13] = "B4~H";    // stranger's: he names the caller, not named back
    cells[10][14] = "B5~H";    // nobody's
    cells[5][10] = "~LC0~H";   // the ally's
    cells[15][15] = "C1~H";    // stranger's
    cells[19][10] = "C2~H";    // nobody's, 19 units down: the last row
    const std::string line(40, '\304');
    std::string out = RemoteLn("~K\332" + line + "\277");
    for (int j = 0; j < 20; ++j) {
        std::string row = "\263~H";
        for (int i = 0; i < 20; ++i) row += cells[j][i];
        out += Remote(row);
        if (j == 10)
            out += RemoteLn("~K\263    ~H(~CGreen~H planets are yours.)~K");
        else if (j == 11)
            out += RemoteLn("~K\263    ~H(~LYellow~H planets are Allies.)~K");
        else
            out += RemoteLn("~K\263");
    }
    return out + Remote("\300" + line + "\331");
}

class MapWindowTest : public CallerTest {};

TEST_F(MapWindowTest, DrawsTheKnownMapByteForByte) {
    ShowMapWindow(call, game, kHome);
    EXPECT_EQ(Received(), ExpectedWindow());
}

TEST_F(MapWindowTest, LocalConsoleShowsTheSameColours) {
    ShowMapWindow(call, game, kHome);
    // Window row j is screen row j + 2; cell i starts at screen column 2 + 2i.
    auto cell = [this](int i, int j) { return call.console.CellAt(2 + 2 * i, j + 2); };
    EXPECT_EQ(call.console.CellAt(1, 1).ch, 0332);
    EXPECT_EQ(call.console.CellAt(1, 1).attr, 10);  // light green frame
    EXPECT_EQ(cell(10, 10).ch, 'B');
    EXPECT_EQ(cell(10, 10).attr, 2);  // own: green
    EXPECT_EQ(cell(10, 5).ch, 'C');
    EXPECT_EQ(cell(10, 5).attr, 14);  // ally: yellow
    EXPECT_EQ(cell(13, 10).attr, 7);  // others: light grey
    EXPECT_EQ(cell(0, 10).ch, 'A');
    EXPECT_EQ(call.console.RowText(12).substr(42, 30), "    (Green planets are yours.)");
}

TEST_F(MapWindowTest, MarksEveryPlanetInsideTheWindowAndNoOther) {
    ShowMapWindow(call, game, kHome);
    for (int n = 0; n < 100; ++n) {
        const bool inside = n == kHome || n == kNextDoor || n == kSeven || n == kEight ||
                            n == kMinus20 || n == kAllyHome || n == kStrangerHome ||
                            n == kFarCorner;
        EXPECT_EQ(game.onMap[static_cast<size_t>(n)], inside) << n;
    }
}

TEST_F(MapWindowTest, SeveralPlanetsInOneCellShowTheLowestAndAllCanBeChosen) {
    // Planets 3 and 40 join B2 and B3 in cell (10,10); 60 sits alone at
    // (119,119), the bottom right cell.
    world.planets[3] = {kAlly, 0, 255, 0, 0, 0, 100, 101};
    world.planets[40] = {kCaller, 0, 255, 0, 0, 0, 101, 101};
    world.planets[60] = {255, 0, 255, 0, 0, 0, 119, 119};
    ApplyWorld();
    ShowMapWindow(call, game, kHome);
    const std::string out = Received();
    // A3 (the ally's) is shown, in yellow, where B2 stood.
    EXPECT_NE(out.find(Remote("~LA3~H")), std::string::npos);
    EXPECT_EQ(out.find(Remote("~CB2~H")), std::string::npos);
    EXPECT_NE(out.find(Remote("G0~H") + RemoteLn("~K\263")), std::string::npos);
    for (size_t n : {3U, 12U, 13U, 40U, 60U}) EXPECT_TRUE(game.onMap[n]) << n;
}

TEST_F(MapWindowTest, NothingIsDrawnOrMarkedWhenTheCallMustEnd) {
    ShowMapWindow(call, game, kHome);
    Received();
    call.term.MustLeave = true;
    ShowMapWindow(call, game, kHome);
    EXPECT_EQ(Received(), "");
    for (bool marked : game.onMap) EXPECT_FALSE(marked);
}

TEST(MapCellTextTest, CellValuesBecomePlanetCodes) {
    const struct {
        uint8_t value;
        const char* text;
    } cases[] = {{0, "  "},   {1, "A0"},   {6, "A5"},   {38, "D7"},
                 {100, "J9"}, {101, "  "}, {200, "  "}, {255, "  "}};
    for (const auto& c : cases) EXPECT_EQ(MapCellText(c.value), c.text) << int(c.value);
}

}  // namespace
}  // namespace menutest
