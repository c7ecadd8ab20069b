// The map: planet coordinates from the map file named by the game info,
// distances between planets, and the names under which locations are shown.
#include "gamedata/Map.h"

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "os/Files.h"
#include "text/ShownText.h"
#include "text/TextFormat.h"

std::array<uint8_t, kPlanetCount> PlanetX{};
std::array<uint8_t, kPlanetCount> PlanetY{};

namespace {

// A short map file leaves the rest of the coordinates at the end-of-file
// byte, as a DOS reader returns past the end.
constexpr uint8_t kPastEnd = 26;

struct Point {
    int x;
    int y;
};

// Only planets stand on the map; any other number is kept off the tables
// and stands at the origin.
Point PlanetAt(int16_t n) {
    if (n < 0 || n >= kPlanetCount)
        return Point{0, 0};
    return Point{PlanetX[static_cast<size_t>(n)], PlanetY[static_cast<size_t>(n)]};
}

// The whole-number square root rounded to the nearest: the root of a whole
// number never ends in exactly one half.
int RoundedSquareRoot(int value) {
    int root = 0;
    while ((root + 1) * (root + 1) <= value) ++root;
    return value - root * root > root ? root + 1 : root;
}

}  // namespace

void LoadMap() {
    // A name from outside input: DosFile keeps it in the current directory.
    DosFile file = DosFile::Open(GameInfo.MapName + ".KR", OpenMode::Read);
    std::array<uint8_t, kMapFileSize> bytes;
    bytes.fill(kPastEnd);
    file.ReadSome(bytes.data(), bytes.size());  // bytes after the 200th are ignored
    file.Close();
    for (size_t n = 0; n < kPlanetCount; ++n) {
        PlanetX[n] = bytes[2 * n];
        PlanetY[n] = bytes[2 * n + 1];
    }
}

int16_t PlanetDistance(int16_t a, int16_t b) {
    Point pa = PlanetAt(a);
    Point pb = PlanetAt(b);
    int dx = pa.x > pb.x ? pa.x - pb.x : pb.x - pa.x;
    int dy = pa.y > pb.y ? pa.y - pb.y : pb.y - pa.y;
    return static_cast<int16_t>(RoundedSquareRoot(dx * dx + dy * dy));
}

std::string LocationName(uint8_t location) {
    if (location > kShipyards)  // kNowhere among them
        return "  ";
    if (location == kShipyards)
        return "Shipyards";
    std::string name = ShownText(CutTo(GameInfo.SectorNames[location / 10 + 1], 8));
    name += ' ';
    name += static_cast<char>('0' + location % 10);
    return name;
}

void ResetMapForTests() {
    PlanetX.fill(0);
    PlanetY.fill(0);
}
