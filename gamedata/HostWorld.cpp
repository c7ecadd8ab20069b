// A whole host-game world as its files and their writer, shared by
// zevur-world and the tests' sample worlds.
#include "gamedata/HostWorld.h"

#include "platform/Files.h"

std::vector<WorldFile> HostWorldFiles(const HostWorld& world) {
    std::vector<WorldFile> files;
    std::string planets(kPlanetCount * kPlanetRecordSize, '\0');
    for (int n = 0; n < kPlanetCount; ++n) {
        EncodePlanet(world.planets[n],
                     reinterpret_cast<uint8_t*>(planets.data()) + n * kPlanetRecordSize);
    }
    files.push_back({"PLANETS.KR", planets});

    std::string users(world.players.size() * kPlayerRecordSize, '\0');
    for (size_t p = 0; p < world.players.size(); ++p) {
        EncodePlayer(world.players[p],
                     reinterpret_cast<uint8_t*>(users.data()) + p * kPlayerRecordSize);
    }
    files.push_back({"USERS.KR", users});

    files.push_back({"ALLIES.DAT", std::string(world.alliances.begin(), world.alliances.end())});

    // X of planet 0, Y of planet 0, X of planet 1, ...
    std::string map;
    for (int n = 0; n < kPlanetCount; ++n) {
        map.push_back(static_cast<char>(world.x[n]));
        map.push_back(static_cast<char>(world.y[n]));
    }
    files.push_back({world.mapName + ".KR", map});
    return files;
}

WorldFile GameInfoFile(const GameInfoRecord& info, uint8_t node) {
    return {GameInfoFileName(node), FormatGameInfo(info)};
}

void WriteWorldFiles(const std::vector<WorldFile>& files) {
    for (const WorldFile& file : files) ReplaceFile(file.name, file.name + ".NEW", file.bytes);
}
