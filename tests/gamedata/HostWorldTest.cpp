// A host world as its files: each file at its size with the records at their
// places, the writer that replaces a lower-case copy and leaves no scratch
// file, and the game info files a directory holds.
#include <gtest/gtest.h>

#include <filesystem>

#include "gamedata/HostWorld.h"
#include "tests/support/FilesTempDir.h"

namespace {

class HostWorldTest : public TempDirTest {};

HostWorld SmallWorld() {
    HostWorld world;
    world.mapName = "STARS";
    world.planets[0].Owner = 1;
    world.planets[99].Ships = -2;
    for (size_t n = 0; n < kPlanetCount; ++n) {
        world.x[n] = static_cast<uint8_t>(n);
        world.y[n] = static_cast<uint8_t>(200 - n);
    }
    PlayerRecord p0, p1;
    p0.Name = "Ada";
    p1.Name = "Bren";
    p1.Homeworld = 0;
    world.players = {p0, p1};
    world.alliances[14] = 0x01;  // player 1 names player 0
    return world;
}

TEST_F(HostWorldTest, EachFileHoldsItsRecordsAtTheirPlaces) {
    const HostWorld world = SmallWorld();
    const std::vector<WorldFile> files = HostWorldFiles(world);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].name, "PLANETS.KR");
    ASSERT_EQ(files[0].bytes.size(), 100 * kPlanetRecordSize);
    PlanetRecord last = DecodePlanet(
        reinterpret_cast<const uint8_t*>(files[0].bytes.data() + 99 * kPlanetRecordSize));
    EXPECT_EQ(last.Ships, -2);
    EXPECT_EQ(static_cast<uint8_t>(files[0].bytes[0]), 1);  // planet 0's owner
    EXPECT_EQ(files[1].name, "USERS.KR");
    ASSERT_EQ(files[1].bytes.size(), 2 * kPlayerRecordSize);
    EXPECT_EQ(
        DecodePlayer(reinterpret_cast<const uint8_t*>(files[1].bytes.data() + kPlayerRecordSize))
            .Name,
        "Bren");
    EXPECT_EQ(files[2].name, "ALLIES.DAT");
    ASSERT_EQ(files[2].bytes.size(), kAllianceTableSize);
    EXPECT_EQ(files[2].bytes[14], '\x01');
    EXPECT_EQ(files[3].name, "STARS.KR");
    ASSERT_EQ(files[3].bytes.size(), kMapFileSize);
    EXPECT_EQ(static_cast<uint8_t>(files[3].bytes[2 * 7]), 7);        // X of planet 7
    EXPECT_EQ(static_cast<uint8_t>(files[3].bytes[2 * 7 + 1]), 193);  // Y of planet 7
}

TEST_F(HostWorldTest, WritesOverALowerCaseCopyAndLeavesNoScratchFile) {
    WriteBytes("planets.kr", "a copy from DOS");
    WriteWorldFiles(HostWorldFiles(SmallWorld()));
    EXPECT_EQ(ReadBytes("planets.kr").size(), 100 * kPlanetRecordSize);
    EXPECT_FALSE(std::filesystem::exists("PLANETS.KR"));
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_NE(entry.path().extension(), ".NEW") << entry.path();
}

TEST_F(HostWorldTest, GameInfoNodesAreTheNodesOfItsGameInfoFilesLowestFirst) {
    for (const char* name : {"KR-INFO.7", "kr-info.2", "KR-INFO.02", "KR-INFO.255", "KR-INFO.256",
                             "KR-INFO.1.TMP", "KR-INFO.x", "KR-INFO.", "KR-INFOX.3"})
        WriteBytes(name, "");
    std::filesystem::create_directory("KR-INFO.9");  // a directory is no game info file
    EXPECT_EQ(GameInfoNodes(), (std::vector<uint8_t>{2, 7, 255}));
}

}  // namespace
