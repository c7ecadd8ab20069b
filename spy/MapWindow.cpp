// The map window: 20 x 20 cells of two map units each around a centre
// planet, planets drawn by their codes in the colour of their owner, and the
// marks that tell which planets may be chosen as a destination.
#include <cstdint>
#include <string>

#include "call/Call.h"
#include "call/DoorState.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "gamedata/Map.h"
#include "spy/Commands.h"
#include "spy/Game.h"

namespace {

constexpr int kCells = 20;
constexpr int kReach = 20;  // offsets -20 .. +19 on each axis are in the window

// The cell column (or row) of a map offset, -1 outside the window.
int CellOf(int offset) {
    if (offset < -kReach || offset >= kReach)
        return -1;
    return (offset + kReach) / 2;
}

std::string Repeat(char c, int count) {
    return std::string(static_cast<size_t>(count), c);
}

}  // namespace

std::string MapCellText(uint8_t value) {
    const uint8_t n = static_cast<uint8_t>(value - 1);
    // Only planet numbers 0..99 have a code (100 would need three digits).
    if (n >= kPlanetCount)
        return "  ";
    std::string text;
    text += static_cast<char>('A' + n / 10);
    text += static_cast<char>('0' + n % 10);
    return text;
}

namespace {

// One row of the window's cells, from the bar on the left: each planet in
// the caller's colour or his allies' where it is theirs.
std::string MapRowText(const Game& game, const uint8_t (&row)[kCells], PlanetTable& planets) {
    std::string cells = "\263~H";  // the bar keeps the colour of the line before
    for (const uint8_t value : row) {
        if (value != 0) {
            const uint8_t owner = planets.Planet(static_cast<uint8_t>(value - 1)).Owner;
            if (owner == game.info.PlayerNumber)
                cells += "~C";
            if (AreAllied(game.alliances, owner, game.info.PlayerNumber))
                cells += "~L";
        }
        cells += MapCellText(value) + "~H";
    }
    return cells;
}

}  // namespace

// Several planets may fall into one cell. The cell shows the one with the
// lowest number, but every planet in the window is marked in game.onMap, so each
// of them can still be chosen by its code. Cell values are planet number + 1
// of that one planet, never sums, so no number of 100 or more is read or
// marked.
void ShowMapWindow(Call& call, Game& game, uint8_t centre) {
    game.onMap.fill(false);
    const MapCoordinates& map = game.map;
    // A centre that is no planet (a damaged spy record) has no coordinates:
    // the window is drawn empty and nothing can be chosen.
    const bool centreIsPlanet = centre < kPlanetCount;
    const int x0 = centreIsPlanet ? map.x[centre] : 0;
    const int y0 = centreIsPlanet ? map.y[centre] : 0;

    uint8_t cell[kCells][kCells] = {};  // [row][column]: planet number + 1, 0 = empty
    bool inWindow[kPlanetCount] = {};
    for (size_t n = 0; centreIsPlanet && n < kPlanetCount; ++n) {
        const int column = CellOf(map.x[n] - x0);
        const int row = CellOf(map.y[n] - y0);
        if (column < 0 || row < 0)
            continue;
        inWindow[n] = true;
        if (cell[row][column] == 0)
            cell[row][column] = static_cast<uint8_t>(n + 1);
    }
    if (call.term.MustLeave)
        return;
    for (size_t n = 0; n < kPlanetCount; ++n) game.onMap[n] = inWindow[n];

    PlanetTable planets;  // one read of PLANETS.KR for the whole window
    const std::string line = Repeat('\304', 2 * kCells);
    DoorWriteLn(call, "~K\332" + line + "\277");
    for (int row = 0; row < kCells; ++row) {
        DoorWrite(call, MapRowText(game, cell[row], planets));
        if (row == 10)
            DoorWriteLn(call, "~K\263    ~H(~CGreen~H planets are yours.)~K");
        else if (row == 11)
            DoorWriteLn(call, "~K\263    ~H(~LYellow~H planets are Allies.)~K");
        else
            DoorWriteLn(call, "~K\263");
    }
    DoorWrite(call, "\300" + line + "\331");
}
