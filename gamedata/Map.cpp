// The map: planet coordinates from the map file named by the game info,
// distances between planets, and the names under which locations are shown.
#include "gamedata/Map.h"

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "os/Files.h"
#include "text/ShownText.h"
#include "text/TextFormat.h"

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
Point PlanetAt(const MapCoordinates& map, int16_t n) {
    if (n < 0 || n >= kPlanetCount)
        return Point{0, 0};
    return Point{map.x[static_cast<size_t>(n)], map.y[static_cast<size_t>(n)]};
}

// The whole-number square root rounded to the nearest: the root of a whole
// number never ends in exactly one half.
int RoundedSquareRoot(int value) {
    int root = 0;
    while ((root + 1) * (root + 1) <= value) ++root;
    return value - root * root > root ? root + 1 : root;
}

}  // namespace

void LoadMap(const GameInfoRecord& info, MapCoordinates& map, const DirectoryLook& here) {
    // A name from outside input: DosFile keeps it in the current directory.
    DosFile file = DosFile::Open(info.MapName + ".KR", OpenMode::Read, here);
    std::array<uint8_t, kMapFileSize> bytes;
    bytes.fill(kPastEnd);
    file.ReadSome(bytes.data(), bytes.size());  // bytes after the 200th are ignored
    file.Close();
    for (size_t n = 0; n < kPlanetCount; ++n) {
        map.x[n] = bytes[2 * n];
        map.y[n] = bytes[2 * n + 1];
    }
}

int16_t PlanetDistance(const MapCoordinates& map, int16_t a, int16_t b) {
    Point pa = PlanetAt(map, a);
    Point pb = PlanetAt(map, b);
    int dx = pa.x > pb.x ? pa.x - pb.x : pb.x - pa.x;
    int dy = pa.y > pb.y ? pa.y - pb.y : pb.y - pa.y;
    return static_cast<int16_t>(RoundedSquareRoot(dx * dx + dy * dy));
}

std::string LocationName(const GameInfoRecord& info, uint8_t location) {
    if (location > kShipyards)  // kNowhere among them
        return "  ";
    if (location == kShipyards)
        return "Shipyards";
    std::string name = ShownText(CutTo(info.SectorNames[location / 10 + 1], 8));
    name += ' ';
    name += static_cast<char>('0' + location % 10);
    return name;
}
