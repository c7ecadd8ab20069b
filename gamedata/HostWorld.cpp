// A whole host-game world as its files and their writer, shared by
// zevur-world and the tests' sample worlds.
#include "gamedata/HostWorld.h"

#include <algorithm>
#include <string_view>

#include "os/Files.h"

namespace {

// The node of a game info file's name ("KR-INFO.12", any case), or -1.
int NodeOfInfoName(std::string_view name) {
    constexpr std::string_view kPrefix = "KR-INFO.";
    // At least one and at most three characters must follow the prefix, so a bare "KR-INFO." is
    // refused and the sum below cannot pass 999.
    if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 3)
        return -1;
    for (size_t i = 0; i < kPrefix.size(); ++i) {
        const char c = name[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != kPrefix[i])
            return -1;
    }
    int node = 0;
    for (char c : name.substr(kPrefix.size())) {
        if (c < '0' || c > '9')
            return -1;
        // Leading zeros count for nothing: "12" and "012" both give 12.
        node = node * 10 + (c - '0');
    }
    // Three digits can still exceed a byte; 256 would become node 0 in GameInfoNodes' cast, so it
    // is refused here.
    return node <= 255 ? node : -1;
}

}  // namespace

std::vector<WorldFile> HostWorldFiles(const HostWorld& world) {
    std::vector<WorldFile> files;
    // Sized up front, 100 records of 256 bytes, because EncodePlanet writes in place: planet 3
    // starts at byte 768.
    std::string planets(kPlanetCount * kPlanetRecordSize, '\0');
    for (size_t n = 0; n < kPlanetCount; ++n) {
        EncodePlanet(world.planets[n],
                     reinterpret_cast<uint8_t*>(planets.data()) + n * kPlanetRecordSize);
    }
    files.push_back({"PLANETS.KR", planets});

    // The length follows the player count; with no players USERS.KR comes out empty.
    std::string users(world.players.size() * kPlayerRecordSize, '\0');
    for (size_t p = 0; p < world.players.size(); ++p) {
        EncodePlayer(world.players[p],
                     reinterpret_cast<uint8_t*>(users.data()) + p * kPlayerRecordSize);
    }
    files.push_back({"USERS.KR", users});

    files.push_back({"ALLIES.DAT", std::string(world.alliances.begin(), world.alliances.end())});

    // X of planet 0, Y of planet 0, X of planet 1, ...
    std::string map;
    for (size_t n = 0; n < kPlanetCount; ++n) {
        // LoadMap reads the pair back from bytes 2n and 2n + 1.
        map.push_back(static_cast<char>(world.x[n]));
        map.push_back(static_cast<char>(world.y[n]));
    }
    files.push_back({world.mapName + ".KR", map});
    return files;
}

WorldFile GameInfoFile(const GameInfoRecord& info, uint8_t node) {
    return {GameInfoFileName(node), FormatGameInfo(info)};
}

std::vector<uint8_t> GameInfoNodes() {
    std::vector<uint8_t> nodes;
    for (const DirEntry& entry : FindFiles("KR-INFO.*", kAttrArchive | kAttrReadOnly)) {
        const int node = NodeOfInfoName(entry.name);
        if (node >= 0)
            nodes.push_back(static_cast<uint8_t>(node));
    }
    std::sort(nodes.begin(), nodes.end());
    // unique drops only equal neighbours, hence the sort first. Names differing in case or leading
    // zeros can yield the same node twice.
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
}

void WriteWorldFiles(const std::vector<WorldFile>& files) {
    // Files are replaced one by one in the order given; when one raises, those before it stay
    // replaced.
    for (const WorldFile& file : files) ReplaceFile(file.name, file.name + ".NEW", file.bytes);
}
