// The map: coordinates from the map file, distances and location names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "gamedata/GameInfo.h"
#include "gamedata/Map.h"
#include "tests/support/FilesTempDir.h"

namespace {

// One map serves several loads within a test, so each load has to replace what the one before it
// left.
class MapTest : public TempDirTest {
  protected:
    GameInfoRecord info;  // the map's name, the sector names
    MapCoordinates map;
};

// X of planet n is n, Y is 255 - n.
std::string MapBytes(size_t length) {
    std::string bytes;
    // X and Y alternate, two bytes for each planet. A length of 199 therefore ends after the X of
    // planet 99 and lacks only its Y.
    for (size_t i = 0; i < length; ++i) {
        size_t n = i / 2;
        bytes += static_cast<char>(i % 2 == 0 ? n : 255 - n);
    }
    return bytes;
}

TEST_F(MapTest, LoadsTheNamedMapFile) {
    info.MapName = "GALAXY1";
    WriteBytes("GALAXY1.KR", MapBytes(200) + "ignored");
    LoadMap(info, map);
    for (size_t n = 0; n < kPlanetCount; ++n) {
        EXPECT_EQ(map.x[n], n);
        EXPECT_EQ(map.y[n], 255 - n);
    }
}

TEST_F(MapTest, ShortFilesAndLineBytes) {
    info.MapName = "M";
    WriteBytes("M.KR", MapBytes(199));
    LoadMap(info, map);
    EXPECT_EQ(map.x[99], 99);
    // The missing byte reads as 26, the end-of-file character, and raises no error.
    EXPECT_EQ(map.y[99], 26);
    EXPECT_EQ(map.y[98], 255 - 98);

    WriteBytes("M.KR", "");
    // The coordinates of the previous load must not survive: all 200 values become 26.
    LoadMap(info, map);
    for (size_t n = 0; n < kPlanetCount; ++n) {
        EXPECT_EQ(map.x[n], 26);
        EXPECT_EQ(map.y[n], 26);
    }

    std::string bytes = MapBytes(200);
    bytes[10] = 13, bytes[11] = 10, bytes[12] = 26;  // no line or file ends in a map
    WriteBytes("M.KR", bytes);
    LoadMap(info, map);
    EXPECT_EQ(map.x[5], 13);
    EXPECT_EQ(map.y[5], 10);
    EXPECT_EQ(map.x[6], 26);
    // Byte 13 comes right after the 26 and is still read as data, as is the rest of the file.
    EXPECT_EQ(map.y[6], 255 - 6);
    EXPECT_EQ(map.y[99], 255 - 99);
}

TEST_F(MapTest, MapFileMustBeHere) {
    ASSERT_EQ(mkdir("SUB", 0755), 0);
    // A good map lies in SUB, so the error 2 for the names with a path comes from the name, not
    // from a lack of the file.
    WriteBytes("SUB/M.KR", MapBytes(200));
    WriteBytes("galaxy2.kr", MapBytes(200));
    // Filled with 7 because MapBytes gives planet 0 an X of 0; the check after the loop can then
    // tell which file was loaded last.
    WriteBytes(".KR", std::string(200, '\x07'));
    struct Case {
        const char* mapName;
        int code;
    } cases[] = {
        {"MISSING", 2}, {"SUB/M", 2},    {"SUB\\M", 2},
        {"../M", 2},    {"GALAXY2", -1},  // found in any case
        {"", -1},                         // the file ".KR"
    };
    for (const Case& c : cases) {
        info.MapName = c.mapName;
        EXPECT_EQ(RuntimeErrorOf([&] { LoadMap(info, map); }), c.code) << c.mapName;
    }
    EXPECT_EQ(map.x[0], 7);  // the last load was ".KR"
}

TEST_F(MapTest, Distances) {
    // Distances are straight lines rounded to the nearest whole number: offsets 3 and 4 give 5,
    // and 255 each way gives 360.6, so 361, which no longer fits in a byte.
    struct Case {
        uint8_t ax, ay, bx, by;
        int16_t distance;
    } cases[] = {
        {10, 10, 13, 14, 5}, {10, 10, 11, 11, 1},  {10, 10, 12, 13, 4},   {0, 0, 20, 20, 28},
        {50, 50, 50, 50, 0}, {40, 40, 20, 20, 28}, {0, 0, 255, 255, 361}, {5, 9, 5, 2, 7},
        {0, 0, 1, 2, 2},     {0, 0, 2, 2, 3},  // 2.236 and 2.828
        {0, 0, 5, 5, 7},     {0, 0, 6, 6, 8},  // 7.07 and 8.49
    };
    for (const Case& c : cases) {
        map.x[3] = c.ax, map.y[3] = c.ay;
        map.x[77] = c.bx, map.y[77] = c.by;
        EXPECT_EQ(PlanetDistance(map, 3, 77), c.distance)
            << int(c.ax) << "," << int(c.ay) << " " << int(c.bx) << "," << int(c.by);
        EXPECT_EQ(PlanetDistance(map, 77, 3), c.distance);
        EXPECT_EQ(PlanetDistance(map, 3, 3), 0);
    }
}

TEST_F(MapTest, RoundingOverEveryWindowOffset) {
    // Within the move window (20 each way) the rounded root is the nearest
    // whole number: never more than one half away.
    map.x[0] = 100, map.y[0] = 100;
    // Starting from 100, the coordinates run from 80 to 120 and stay within a byte.
    for (int dx = -20; dx <= 20; ++dx) {
        for (int dy = -20; dy <= 20; ++dy) {
            map.x[1] = static_cast<uint8_t>(100 + dx);
            map.y[1] = static_cast<uint8_t>(100 + dy);
            int d = PlanetDistance(map, 0, 1);
            int squares = dx * dx + dy * dy;
            // Zero is checked apart, as the lower bound below would be (-1) * (-1) = 1 and fail
            // for two planets at the same place.
            if (d == 0) {
                EXPECT_EQ(squares, 0);
            } else {
                // The test that d - 1/2 <= root < d + 1/2, doubled and squared to stay in whole
                // numbers. Offsets 2 and 2 give squares 8 and d 3: 25 <= 32 < 49.
                EXPECT_LE((2 * d - 1) * (2 * d - 1), 4 * squares) << dx << "," << dy;
            }
            EXPECT_LT(4 * squares, (2 * d + 1) * (2 * d + 1)) << dx << "," << dy;
        }
    }
}

TEST_F(MapTest, LocationNames) {
    const char* sectors[] = {"",       "Arcturus", "Beryl", "Cygnus", "Draco", "Eridan",
                             "Fornax", "Gemma",    "Hydra", "Indus",  "Jovian"};
    // Sector names count from 1, ten locations to each: location 42 takes name 42 / 10 + 1 = 5,
    // Eridan, and the digit 2.
    for (size_t k = 1; k <= 10; ++k) info.SectorNames[k] = sectors[k];
    struct Case {
        uint8_t location;
        const char* name;
    } cases[] = {
        {0, "Arcturus 0"},  {7, "Arcturus 7"}, {10, "Beryl 0"}, {42, "Eridan 2"}, {99, "Jovian 9"},
        {100, "Shipyards"}, {101, "  "},       {200, "  "},     {255, "  "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocationName(info, c.location), c.name) << int(c.location);
    // Location 33 belongs to sector 4. With an empty name the blank before the digit stays.
    info.SectorNames[4] = "";
    EXPECT_EQ(LocationName(info, 33), " 3");
}

}  // namespace
