// zevur-world: writes a consistent sample host-game world into a directory,
// as the host game could have left it: planets, players, alliances, a map,
// the game info file of one node and, on request, foreign spies. The same
// options and seed give the same bytes; the generator is the tool's own, so
// it never touches the program's random source.
//
// A world that is there is grown, never replaced by accident: --add-node
// writes only one more game info file for a player of that world, --tick
// sets the clock of a game info file, and making a new world over an old
// one takes --force.
#include "tools/World.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "gamedata/HostWorld.h"
#include "gamedata/Map.h"
#include "os/FailureText.h"
#include "os/Files.h"
#include "spy/SpyRecords.h"
#include "tools/SysopText.h"
#include "tools/ToolInfo.h"

namespace {

// Reads the command line into WorldOptions and then takes one of three paths: AddNode, SetTick or
// MakeWorld. MakeWorld has WorldFiles build every file in memory before it touches the directory.
// All building steps draw from one WorldRandom in turn, so the order and number of draws are part
// of what a seed means; an extra draw anywhere changes everything built after it. EnterDirectory
// makes DIR the current directory, after which files go by bare names and options.dir serves only
// for messages. Refusals travel as thrown Failure objects, which RunZevurWorld turns into a
// message and exit code 1.
constexpr int kPlayerLimit = 100;

// Numbers are kept in 64 bits here although the records hold narrower fields. The ranges in
// kNumberOptions and TakeValue are what make the later casts to 8, 16 and 32 bits lossless, so a
// wider range needs a look at those casts.
struct WorldOptions {
    std::string dir;
    int64_t node = 1;
    int64_t player = 0;
    int64_t port = 0;
    int64_t money = 1200;
    int64_t security = 10;
    int64_t tick = 100;
    int64_t tickMinutes = 60;
    int64_t players = 8;
    int64_t seed = 1;
    int64_t spies = 0;
    std::string name = "Sample Caller";
    std::string map = "GALAXY";
    std::optional<int64_t> addNode;  // --add-node: only this node's game info
    std::string playerText;          // --player as given: a number or a name
    bool force = false;
    // Tells an option given with its default value from one not given: "--players 8" is refused
    // beside --add-node although 8 is the default.
    std::set<std::string> given;  // the options on the command line
};

// Printed by --help on standard output and after the message of a bad command line on standard
// error. The defaults and ranges are plain text here, so a change in WorldOptions or
// kNumberOptions has to be made in this text too.
constexpr const char* kUsage =
    "usage: zevur-world DIR [options]\n"
    "       zevur-world DIR --add-node N --player P [--port N] [--money N] [--security N]\n"
    "       zevur-world DIR [--node N] --tick T\n"
    "       zevur-world --help | --version\n"
    "Writes a sample host-game world into DIR (created when missing):\n"
    "PLANETS.KR, USERS.KR, ALLIES.DAT, the map file <MAP>.KR, KR-INFO.<node>\n"
    "and, with --spies, ZEVUR.DAT (otherwise an existing ZEVUR.DAT is left alone).\n"
    "A world that DIR already holds is not replaced without --force.\n"
    "Options:\n"
    "  --node N          node number of the game info file (0-255, default 1)\n"
    "  --player N        the caller's player number (default 0)\n"
    "  --port N          COM port of the game info file (0-255, default 0 = local)\n"
    "  --money N         the caller's money in DTs (default 1200)\n"
    "  --security N      the caller's security level (0-255, default 10)\n"
    "  --tick N          the current game tick (default 100)\n"
    "  --tick-minutes N  minutes per tick (1-32767, default 60)\n"
    "  --players N       number of players (1-100, default 8)\n"
    "  --seed N          seed of the world (default 1); same seed, same bytes\n"
    "  --name TEXT       the caller's name (1-36 characters, default \"Sample Caller\")\n"
    "  --map NAME        base name of the map file (1-8 letters or digits, default GALAXY)\n"
    "  --spies N         foreign spies in ZEVUR.DAT, some on the caller's planets\n"
    "                    (at most players - 1, default 0)\n"
    "  --force           make the new world over the one DIR holds; the old world's\n"
    "                    other KR-INFO.N, its ZEVUR.DAT and MSGSTACK.KR are removed\n"
    "Growing the world that DIR holds:\n"
    "  --add-node N --player P\n"
    "                    writes only KR-INFO.N, for player P of USERS.KR (his number\n"
    "                    or his name); map, sectors and clock come from the world's\n"
    "                    game info; --port, --money and --security as above;\n"
    "                    an existing KR-INFO.N is replaced only with --force\n"
    "  --tick T          with no other option but --node: sets the current tick of\n"
    "                    the game info file KR-INFO.<node> that DIR holds\n"
    "Information (nothing is written):\n"
    "  --help, -h        this text\n"
    "  --version         the program's name and version\n"
    "Exit codes: 0 done, 1 refused or failed (the message says why), 2 bad command\n"
    "line (nothing was written).\n";

// SplitMix64: small, fast and fully determined by the seed.
class WorldRandom {
  public:
    explicit WorldRandom(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        // The state only steps by a constant, wrapping modulo 2^64 as unsigned arithmetic does,
        // and the lines below mix a copy of it. A seed of 0 therefore works like every other.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The remainder of a 64-bit draw, 0 to n - 1. n must be above 0, since 0 would divide by zero;
    // callers with a possibly empty range check first.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    // Both ends can come up: Between(-9, 9) is -9 + Below(19), thus -9 to 9.
    int Between(int low, int high) { return low + Below(high - low + 1); }
    // An index into a container of `size` items: the same draw as Below(size).
    size_t IndexBelow(size_t size) { return static_cast<size_t>(Next() % size); }
    template <typename T>
    void Shuffle(std::vector<T>& items) {
        // Fisher-Yates from the back: slot i - 1 swaps with one of the first i slots, itself
        // included, which takes 99 draws for 100 items and none for one or zero. std::shuffle
        // would not do here, as its result may differ between standard libraries and the same seed
        // must give the same bytes.
        for (size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[IndexBelow(i)]);
    }

  private:
    uint64_t state_;
};

bool ParseNumber(std::string_view text, int64_t low, int64_t high, int64_t& out) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars accepts neither leading blanks nor a plus sign, reports empty text and overflow
    // in ec, and stops at the first odd character, so "12x" fails on ptr != end. `out` is written
    // only on success.
    if (ec != std::errc() || ptr != end || value < low || value > high)
        return false;
    out = value;
    return true;
}

// One numeric option as data. The member pointer says which field of WorldOptions takes the value,
// so TakeValue handles all of them in one place; both bounds are allowed values.
struct NumberOption {
    const char* name;
    int64_t WorldOptions::*field;
    int64_t low;
    int64_t high;
};

constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();

// The bounds follow the fields the values end up in: 255 for a byte, 32767 for a signed 16-bit
// number, the int32_t limits for money and tick. --player is not in the table because its value
// may be a name.
constexpr std::array<NumberOption, 9> kNumberOptions = {{
    {"--node", &WorldOptions::node, 0, 255},
    {"--port", &WorldOptions::port, 0, 255},
    {"--money", &WorldOptions::money, kI32Min, kI32Max},
    {"--security", &WorldOptions::security, 0, 255},
    {"--tick", &WorldOptions::tick, kI32Min, kI32Max},
    {"--tick-minutes", &WorldOptions::tickMinutes, 1, 32767},
    {"--players", &WorldOptions::players, 1, kPlayerLimit},
    {"--seed", &WorldOptions::seed, 0, std::numeric_limits<int64_t>::max()},
    {"--spies", &WorldOptions::spies, 0, kPlayerLimit - 1},
}};

bool IsMapName(std::string_view name) {
    if (name.empty() || name.size() > 8)
        return false;
    // The name becomes a file name with .KR behind it, so dots and path separators are refused.
    // The ranges are spelled out, which keeps the answer independent of the locale.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

// Digits only, of whatever length: "-3" counts as a name, while "12345" is a number that the range
// check then refuses.
bool IsNumber(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The options that belong to the world as a whole: --add-node takes them
// from the world that is there.
constexpr std::array<const char*, 7> kWorldOptions = {
    "--players", "--seed", "--spies", "--map", "--tick-minutes", "--tick", "--name"};

// The options that take a value, besides the number options.
constexpr std::array<const char*, 4> kValueOptions = {"--name", "--map", "--player", "--add-node"};

bool IsValueOption(std::string_view arg) {
    // ParseOptions asks this before it looks for a value, so TakeValue sees only names out of
    // these two tables. A new option with a value must be added to one of them, and to TakeValue
    // if it is not numeric.
    return std::any_of(kValueOptions.begin(), kValueOptions.end(),
                       [&](const char* name) { return arg == name; }) ||
           std::any_of(kNumberOptions.begin(), kNumberOptions.end(),
                       [&](const NumberOption& o) { return arg == o.name; });
}

// Takes the value of the option `arg` (one that takes a value); on a bad
// value returns false with a message in `error`.
bool TakeValue(std::string_view arg, std::string_view value, WorldOptions& options,
               std::string& error) {
    if (arg == "--name") {
        if (value.empty() || value.size() > 36) {
            error = "--name needs 1 to 36 characters";
            return false;
        }
        options.name = value;
        return true;
    }
    if (arg == "--map") {
        if (!IsMapName(value)) {
            error = "--map needs 1 to 8 letters, digits, '-' or '_'";
            return false;
        }
        options.map = value;
        return true;
    }
    if (arg == "--player") {
        // A name is looked up in the world that is there (--add-node).
        options.playerText = value;
        // Digits are range-checked at once and stored in options.player. A name leaves that field
        // at 0 and waits in playerText for FindPlayer, or for CheckOptions to refuse it when there
        // is no --add-node.
        if (IsNumber(value) && !ParseNumber(value, 0, kPlayerLimit - 1, options.player)) {
            error =
                "--player needs a player number from 0 to 99, not \"" + std::string(value) + "\"";
            return false;
        }
        return true;
    }
    if (arg == "--add-node") {
        int64_t node = 0;
        if (!ParseNumber(value, 0, 255, node)) {
            error =
                "--add-node needs a node number from 0 to 255, not \"" + std::string(value) + "\"";
            return false;
        }
        options.addNode = node;
        return true;
    }
    // No test for end() is needed: ParseOptions let through only names that IsValueOption knows,
    // and the four of kValueOptions have returned above, so the search always finds an entry.
    auto known = std::find_if(kNumberOptions.begin(), kNumberOptions.end(),
                              [&](const NumberOption& o) { return arg == o.name; });
    if (!ParseNumber(value, known->low, known->high, options.*(known->field))) {
        error = std::string(arg) + " needs a whole number from " + std::to_string(known->low) +
                " to " + std::to_string(known->high) + ", not \"" + std::string(value) + "\"";
        return false;
    }
    return true;
}

// --add-node takes the world's own options from the world that is there.
bool CheckAddNode(const WorldOptions& options, std::string& error) {
    // The default player 0 is not assumed here: the new file is written for a player of an
    // existing world, so he has to be named.
    if (options.playerText.empty()) {
        error = "--add-node needs --player (a player number or name of the world)";
        return false;
    }
    for (const char* worldOption : kWorldOptions) {
        if (options.given.count(worldOption)) {
            error = std::string(worldOption) +
                    " belongs to the whole world; --add-node takes it from the world there";
            return false;
        }
    }
    // --node has its own message because it is not a property of the world: it would be a second
    // node number beside the one --add-node carries.
    if (options.given.count("--node")) {
        error = "--add-node names the node; --node is not needed";
        return false;
    }
    return true;
}

// The options taken together, once each was read.
bool CheckOptions(const WorldOptions& options, std::string& error) {
    if (options.dir.empty()) {
        error = "no directory given";
        return false;
    }
    // Leaves before the checks below, which compare with --players. That number describes a world
    // to be made; for an existing one FindPlayer compares with the records of USERS.KR.
    if (options.addNode)
        return CheckAddNode(options, error);
    if (!options.playerText.empty() && !IsNumber(options.playerText)) {
        error =
            "--player needs a player number from 0 to 99 (a name only with --add-node), not \"" +
            options.playerText + "\"";
        return false;
    }
    // Players are numbered from 0, so with --players 8 the highest caller is 7.
    if (options.player >= options.players) {
        error = "--player must be below --players (" + std::to_string(options.players) + ")";
        return false;
    }
    // BuildSpies gives each spy a master of his own among the players other than the caller and
    // indexes that list by spy number. Eight players leave seven masters; an eighth spy would read
    // past the list.
    if (options.spies > options.players - 1) {
        error = "--spies can be at most " + std::to_string(options.players - 1) +
                " (one spy per other player)";
        return false;
    }
    return true;
}

// Fills `options`; on bad input returns false with a message in `error`.
// --help or --version where an option may stand ends the reading there, with
// `info` set.
bool ParseOptions(int argc, char** argv, WorldOptions& options, std::string& error,
                  InfoRequest& info) {
    info = InfoRequest::None;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        info = ToolInfoRequestOf(arg);
        // Returns without CheckOptions, so --help works with no directory given. An error in an
        // earlier argument has already ended the loop by then.
        if (info != InfoRequest::None)
            return true;
        if (arg.rfind("--", 0) != 0) {
            if (!options.dir.empty()) {
                error = "more than one directory given: " + std::string(arg);
                return false;
            }
            options.dir = arg;
            continue;
        }
        options.given.insert(std::string(arg));
        if (arg == "--force") {
            options.force = true;
            continue;
        }
        // Named as unknown wherever it stands, never taken for one that
        // lacks its value.
        if (!IsValueOption(arg)) {
            error = "unknown option " + std::string(arg);
            return false;
        }
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return false;
        }
        // The next argument is taken as the value whatever it looks like: after --name, the text
        // "--help" is a name and not a request for help.
        if (!TakeValue(arg, argv[++i], options, error))
            return false;
    }
    return CheckOptions(options, error);
}

// The host game's files are made from the HostWorld part alone; the spies ride along and
// WorldFiles encodes them itself.
struct World : HostWorld {
    std::vector<SpyRecord> spies;
};

constexpr std::array<const char*, 10> kSectorNames = {
    "Orion", "Vega", "Draco", "Lyra", "Cygnus", "Aquila", "Hydra", "Perseus", "Carina", "Auriga"};

// Ten titles with twelve surnames make 120 different names, enough for the 100 players allowed.
// Shortening either list below that product would let BuildPlayers index past the end of the
// names.
constexpr std::array<const char*, 10> kTitles = {"Admiral", "Baron",   "Captain", "Duchess",
                                                 "Envoy",   "Marshal", "Lady",    "Lord",
                                                 "Regent",  "Warden"};
constexpr std::array<const char*, 12> kSurnames = {"Voss",  "Kell",  "Arden", "Mirova",
                                                   "Thane", "Oduro", "Sable", "Quill",
                                                   "Ravel", "Brask", "Ilyn",  "Torv"};
// A codename in a spy record holds at most 12 characters, and InspectSpyFile reports longer ones,
// so additions have to stay within that length.
constexpr std::array<const char*, 16> kCodenames = {
    "Nightjar", "Cipher",  "Ghost",  "Mantis", "Raven",  "Whisper", "Vesper", "Jackal",
    "Shade",    "Kestrel", "Ferret", "Moth",   "Dagger", "Echo",    "Lynx",   "Wraith"};

// Ten sectors of ten planets around centres spaced on a grid; within a
// sector every planet lies within 18 units of every other on both axes, so
// each has at least nine neighbours the move window can reach.
void PlaceMap(World& world, WorldRandom& random) {
    std::vector<std::pair<int, int>> taken;
    for (size_t n = 0; n < kPlanetCount; ++n) {
        const int sector = static_cast<int>(n / 10);
        // The centres lie at x = 30, 78, 126, 174 and 222 and, below, at y = 50 and 130. With an
        // offset of up to 9 the coordinates run from 21 to 231 and from 41 to 139, which fits the
        // bytes they are stored in. Centres 48 apart also keep neighbouring sectors from
        // overlapping.
        int cx = 30 + 48 * (sector % 5);
        int cy = 50 + 80 * (sector / 5);
        int px = 0;
        int py = 0;
        // Draws again while the spot is taken, so no two planets share a position. A sector has 19
        // x 19 = 361 spots for its ten planets, so a free one is always left.
        do {
            // The two draws stand in separate statements, which fixes their order. As arguments of
            // a single call their order would be up to the compiler, and the same seed could give
            // another map.
            px = cx + random.Between(-9, 9);
            py = cy + random.Between(-9, 9);
        } while (std::find(taken.begin(), taken.end(), std::make_pair(px, py)) != taken.end());
        taken.emplace_back(px, py);
        world.x[n] = static_cast<uint8_t>(px);
        world.y[n] = static_cast<uint8_t>(py);
    }
}

void SetAllied(AllianceTable& table, int p, int n) {
    // One bit per named player: n = 13 sets bit 5 of byte 1 in row p. This marks one direction
    // only, so a mutual alliance takes two calls; setting a bit twice does no harm.
    table[static_cast<size_t>(p) * kAllianceRowSize + static_cast<size_t>(n / 8)] |=
        static_cast<uint8_t>(1 << (n % 8));
}

void BuildPlayers(World& world, const WorldOptions& options, WorldRandom& random,
                  std::vector<int>& homeworld) {
    std::vector<std::string> names;
    for (const char* title : kTitles) {
        for (const char* surname : kSurnames) names.push_back(std::string(title) + " " + surname);
    }
    // The whole list is shuffled whoever the caller is, and the name in his slot goes unused.
    // Changing --player or --name therefore does not move the draws that follow.
    random.Shuffle(names);
    std::vector<int> planets(kPlanetCount);
    std::iota(planets.begin(), planets.end(), 0);
    // A shuffled list of all planet numbers, of which player p takes entry p. That gives each
    // player a different home world without redrawing, as there are at most as many players as
    // planets.
    random.Shuffle(planets);

    homeworld.assign(static_cast<size_t>(options.players), 0);
    for (size_t p = 0; p < homeworld.size(); ++p) {
        PlayerRecord player;
        player.Name = static_cast<int64_t>(p) == options.player ? options.name : names[p];
        homeworld[p] = planets[p];
        player.Homeworld = static_cast<uint8_t>(homeworld[p]);
        world.players.push_back(player);
    }
}

// The planets that are some player's home world.
std::array<bool, kPlanetCount> HomeWorlds(const std::vector<int>& homeworld) {
    // The braces set every entry to false before the homes are marked.
    std::array<bool, kPlanetCount> isHome{};
    for (int home : homeworld) isHome[static_cast<size_t>(home)] = true;
    return isHome;
}

// Every player holds his home world; seven in ten of the other planets
// belong to some player.
void ShareOutPlanets(World& world, const std::vector<int>& homeworld, WorldRandom& random) {
    const std::array<bool, kPlanetCount> isHome = HomeWorlds(homeworld);
    const int count = static_cast<int>(homeworld.size());
    for (size_t n = 0; n < kPlanetCount; ++n) {
        PlanetRecord& planet = world.planets[n];
        planet.Owner = kNobody;
        // Draws 30 to 99 out of 0 to 99 give an owner, which is the seven in ten. Home worlds stop
        // at the first test and use up no draw.
        if (!isHome[n] && random.Below(100) >= 30) {
            planet.Owner = static_cast<uint8_t>(random.Below(count));
        }
    }
    // Home worlds were left at kNobody above and get their owners here, so each player holds at
    // least one planet whatever the draws were.
    for (size_t p = 0; p < homeworld.size(); ++p)
        world.planets[static_cast<size_t>(homeworld[p])].Owner = static_cast<uint8_t>(p);
}

// The caller also holds the three planets nearest his home world.
void GiveNearestToCaller(World& world, const std::vector<int>& homeworld, int caller) {
    const std::array<bool, kPlanetCount> isHome = HomeWorlds(homeworld);
    const auto home = static_cast<size_t>(homeworld[static_cast<size_t>(caller)]);
    std::vector<size_t> nearest;
    for (size_t n = 0; n < kPlanetCount; ++n) {
        // All home worlds are left out, the caller's own included, so the gift below cannot take
        // another player's home.
        if (!isHome[n])
            nearest.push_back(n);
    }
    auto distance = [&](size_t n) {
        const int dx = world.x[n] - world.x[home];
        const int dy = world.y[n] - world.y[home];
        // The squared distance gives the same order as the true one and stays in whole numbers,
        // free of rounding.
        return dx * dx + dy * dy;
    };
    // Stable, so planets at equal distance stay in order of their numbers. With std::sort their
    // order would be open, and the three chosen could differ between standard libraries.
    std::stable_sort(nearest.begin(), nearest.end(),
                     [&](size_t a, size_t b) { return distance(a) < distance(b); });
    // Fewer than three may be left: 98 players leave two planets that are nobody's home, 100 leave
    // none. A planet given here may have belonged to another player until now.
    for (size_t i = 0; i < nearest.size() && i < 3; ++i) {
        world.planets[nearest[i]].Owner = static_cast<uint8_t>(caller);
    }
}

// Planet n's production, happiness and ships; an owned planet may forward
// its new ships to another planet or to the Shipyards.
void StockPlanet(PlanetRecord& planet, int n, WorldRandom& random) {
    // Ownership must be final before this runs, since it decides both the ranges and how many
    // numbers are drawn.
    const bool owned = planet.Owner != kNobody;
    planet.Production =
        static_cast<uint8_t>(owned ? random.Between(5, 200) : random.Between(1, 40));
    planet.Happiness =
        static_cast<uint8_t>(owned ? random.Between(20, 100) : random.Between(0, 50));
    planet.Ships = owned ? random.Between(10, 5000) : random.Between(0, 200);
    planet.ForwardTo = kNowhere;
    planet.Leaving = 0;
    if (!owned)
        return;
    // Of 100 draws, 0 to 24 forward to a planet, 25 to 39 to the Shipyards, and the other 60 leave
    // forwarding off.
    const int r = random.Below(100);
    if (r < 25) {
        const int to = random.Below(kPlanetCount);
        // A planet does not forward to itself: when its own number is drawn the next one is taken,
        // with 99 wrapping round to 0.
        planet.ForwardTo = static_cast<uint8_t>(to == n ? (n + 1) % kPlanetCount : to);
    } else if (r < 40) {
        planet.ForwardTo = kShipyards;
    }
    // Ships are leaving only where there is somewhere to go, so Leaving stays 0 beside kNowhere.
    if (planet.ForwardTo != kNowhere)
        planet.Leaving = static_cast<uint16_t>(random.Between(1, 60));
}

// Both kinds of forwarding on the caller's own planets, for the report.
void ForwardCallersShips(World& world, int caller, size_t home, WorldRandom& random) {
    // Overwrites what StockPlanet drew for the home world, so it has to run after the stocking.
    PlanetRecord& homePlanet = world.planets[home];
    homePlanet.ForwardTo = kShipyards;
    homePlanet.Leaving = static_cast<uint16_t>(random.Between(1, 60));
    for (size_t n = 0; n < kPlanetCount; ++n) {
        // The first other planet of the caller in number order forwards to his home. With 100
        // players he owns no other, and only the forwarding to the Shipyards remains.
        if (n != home && world.planets[n].Owner == caller) {
            world.planets[n].ForwardTo = static_cast<uint8_t>(home);
            world.planets[n].Leaving = static_cast<uint16_t>(random.Between(1, 60));
            break;
        }
    }
}

void BuildPlanets(World& world, const WorldOptions& options, WorldRandom& random,
                  const std::vector<int>& homeworld) {
    const int caller = static_cast<int>(options.player);
    // The order matters: the sharing sets every owner, the gift to the caller overrides some of
    // them, the stocking reads the final owners, and the forwarding replaces stocked values.
    ShareOutPlanets(world, homeworld, random);
    GiveNearestToCaller(world, homeworld, caller);
    for (int n = 0; n < kPlanetCount; ++n) {
        StockPlanet(world.planets[static_cast<size_t>(n)], n, random);
    }
    ForwardCallersShips(world, caller, static_cast<size_t>(homeworld[static_cast<size_t>(caller)]),
                        random);
}

// A few mutual alliances (the caller in one of them) and a few one-sided ones.
void BuildAlliances(World& world, const WorldOptions& options, WorldRandom& random) {
    int count = static_cast<int>(options.players);
    // With one player there is no partner, and Below(count - 1) would divide by zero.
    if (count < 2)
        return;
    int caller = static_cast<int>(options.player);
    // The offset runs from 1 to count - 1, so the caller never draws himself. With 8 players,
    // caller 3 and a draw of 6 this is (3 + 1 + 6) % 8 = 2.
    int friendOf = (caller + 1 + random.Below(count - 1)) % count;
    SetAllied(world.alliances, caller, friendOf);
    SetAllied(world.alliances, friendOf, caller);
    for (int i = 0; i < count / 3; ++i) {
        int a = random.Below(count);
        int b = random.Below(count);
        // A pair of equal numbers is skipped and not redrawn, and a pair may come up twice, so
        // count / 3 is the upper limit of further alliances.
        if (a == b)
            continue;
        SetAllied(world.alliances, a, b);
        SetAllied(world.alliances, b, a);
    }
    // Two players are already allied both ways by now, which leaves no pair for a one-sided
    // alliance.
    if (count < 3)
        return;
    // One-sided: only the first names the second.
    int others = 0;
    // The 50 tries end the loop even when the draws keep hitting pairs that are already tied. The
    // goal is a quarter of the players but at least one: 8 players give 2, and 3 players give 1.
    for (int tries = 0; tries < 50 && others < std::max(1, count / 4); ++tries) {
        int a = random.Below(count);
        int b = random.Below(count);
        auto inRow = [&](int p, int n) {
            const size_t at =
                static_cast<size_t>(p) * kAllianceRowSize + static_cast<size_t>(n / 8);
            return (world.alliances[at] >> (n % 8)) & 1;
        };
        // Either direction rules the pair out: adding the missing half would make a one-sided
        // alliance mutual.
        if (a == b || inRow(a, b) || inRow(b, a))
            continue;
        SetAllied(world.alliances, a, b);
        ++others;
    }
}

// Foreign spies: the first half stand idle on the caller's planets, the rest
// stand or travel elsewhere.
void BuildSpies(World& world, const WorldOptions& options, WorldRandom& random) {
    int caller = static_cast<int>(options.player);
    std::vector<int> masters;
    for (int p = 0; p < options.players; ++p) {
        if (p != caller)
            masters.push_back(p);
    }
    // Shuffled once and then taken in order, so each spy has a different owner. Two live records
    // of one player are what InspectSpyFile reports as a problem.
    random.Shuffle(masters);
    std::vector<int> callers;
    std::vector<int> elsewhere;
    for (int n = 0; n < kPlanetCount; ++n) {
        (world.planets[static_cast<size_t>(n)].Owner == caller ? callers : elsewhere).push_back(n);
    }
    const auto count = static_cast<size_t>(options.spies);
    // Rounded up: of three spies two stand with the caller, and a single spy does too.
    const size_t onCaller = (count + 1) / 2;
    for (size_t i = 0; i < count; ++i) {
        SpyRecord spy;
        // Codenames may repeat between spies; only the owners are kept distinct.
        spy.Codename = kCodenames[(i + random.IndexBelow(kCodenames.size())) % kCodenames.size()];
        spy.Owner = static_cast<uint8_t>(masters[i]);
        spy.Skill = static_cast<uint8_t>(random.Between(1, 60));
        if (i < onCaller && !callers.empty()) {
            spy.Location = static_cast<uint8_t>(callers[random.IndexBelow(callers.size())]);
            spy.Destination = spy.Location;
        } else {
            // The list cannot be empty here: a spy needs a second player, and that player holds at
            // least his home world.
            spy.Location = static_cast<uint8_t>(elsewhere[random.IndexBelow(elsewhere.size())]);
            spy.Destination = spy.Location;
            if (random.Below(2) == 0) {
                // Travelling to a planet of his sector, arriving soon.
                spy.Destination = static_cast<uint8_t>(spy.Location / 10 * 10 + random.Below(10));
                // The planet drawn within the sector may be the one he stands on. He then stays
                // idle and gets no arrival tick, since a tick that is set would by itself make the
                // listing show him as travelling.
                if (spy.Destination != spy.Location) {
                    spy.ArrivalTick = static_cast<int32_t>(options.tick) + random.Between(1, 5);
                }
            }
        }
        world.spies.push_back(spy);
    }
}

// Besides the new world, AddNode uses this when no other node's file can serve as a model, and
// then puts in the player's own values.
GameInfoRecord BuildGameInfo(const WorldOptions& options) {
    GameInfoRecord info;
    info.InfoLine1 = "KR";
    info.InfoLine2 = "C:\\KR\\";
    info.InfoLine3 = "The Sysop";
    info.UserName = options.name;
    info.ComPort = static_cast<uint8_t>(options.port);
    info.ActualBaud = 38400;
    info.LockedBaud = 0;
    info.InfoLine8 = 60;
    info.InfoLine9 = "C:\\BBS\\";
    info.InfoFlag10 = true;
    // The caller's name stands in two lines of the file, so code that changes UserName has to
    // change this one as well, as AddNode does.
    info.InfoLine11 = options.name;
    info.InfoLine12 = "";
    info.PlayerNumber = static_cast<uint8_t>(options.player);
    info.InfoLine14 = "";
    info.GraphicsMode = 'A';
    info.Money = static_cast<int32_t>(options.money);
    info.SecurityLevel = static_cast<uint8_t>(options.security);
    info.MapName = options.map;
    info.TickMinutes = static_cast<int16_t>(options.tickMinutes);
    // The names go to slots 1 to 10 of SectorNames, one above their place in kSectorNames; slot 0
    // is not set here.
    for (size_t k = 1; k <= 10; ++k) info.SectorNames[k] = kSectorNames[k - 1];
    info.NeutralName = "the Free Worlds";
    info.CurrentTick = static_cast<int32_t>(options.tick);
    return info;
}

std::vector<WorldFile> WorldFiles(const WorldOptions& options) {
    // The only generator of the world, handed by reference to each step, so every draw continues
    // from the one before.
    WorldRandom random(static_cast<uint64_t>(options.seed));
    World world;
    world.mapName = options.map;
    std::vector<int> homeworld;
    // Each step needs earlier ones: the nearest planets need the map, the owners need the home
    // worlds, and the spies need the owners. The spies come last, so --spies changes none of the
    // other files.
    PlaceMap(world, random);
    BuildPlayers(world, options, random, homeworld);
    BuildPlanets(world, options, random, homeworld);
    BuildAlliances(world, options, random);
    BuildSpies(world, options, random);

    std::vector<WorldFile> files = HostWorldFiles(world);
    files.push_back(GameInfoFile(BuildGameInfo(options), static_cast<uint8_t>(options.node)));
    // Without spies ZEVUR.DAT is not in the list, so a plain run does not write it, while under
    // --force StaleFiles counts an existing one as left over.
    if (options.spies > 0) {
        WorldFile spies{kSpyFileName, ""};
        // The records follow each other with no header or separator, which is how InspectSpyFile
        // cuts the file up again.
        for (const SpyRecord& spy : world.spies) {
            auto record = EncodeSpyRecord(spy);
            spies.bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
        }
        files.push_back(spies);
    }
    return files;
}

// A refusal or failure whose message is already complete; RunZevurWorld prints it without adding
// the directory.
struct Failure {
    std::string message;
};

// Runs `step`, turning a run-time error of a file operation into a message
// that names the file and the reason.
template <typename Step>
auto FileStep(const std::string& what, Step step) {
    try {
        // Hands on whatever the step returns, or nothing for a step that only writes. Exceptions
        // other than RuntimeError pass through to RunZevurWorld.
        return step();
    } catch (const RuntimeError& error) {
        throw Failure{what + ": " + ReasonText(error.code)};
    }
}

// Makes DIR the current directory (creating it when `create`).
void EnterDirectory(const std::string& dir, bool create) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (create) {
        // A directory that exists already is no error here; the function then merely returns
        // false. That is why ec is tested and not the result.
        fs::create_directories(dir, ec);
        if (ec)
            throw Failure{"cannot create " + dir + ": " + ec.message()};
    }
    // Holds for the whole process from here on. A relative options.dir must not be used as a path
    // afterwards, since it would be looked up inside itself.
    fs::current_path(dir, ec);
    if (ec)
        throw Failure{"cannot use " + dir + ": " + ec.message()};
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    // Folds only the letters a to z; other bytes, such as accented letters of code page 437, must
    // match exactly. The sizes are compared first because std::equal reads as many characters of b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return upper(x) == upper(y); });
}

// Looks in the current directory, so EnterDirectory has to come first.
bool Exists(const std::string& name) {
    return std::filesystem::exists(ResolveFileName(name));
}

// A world that is there is not replaced without --force.
void RefuseOldWorld(const WorldOptions& options, const std::vector<WorldFile>& files) {
    std::vector<std::string> there;
    // Gathers every file that would be overwritten before it refuses, so the message names them
    // all at once.
    for (const WorldFile& file : files) {
        if (Exists(file.name))
            there.push_back(ResolveFileName(file.name));
    }
    if (there.empty())
        return;
    std::string names;
    for (const std::string& name : there) names += (names.empty() ? "" : ", ") + name;
    throw Failure{options.dir + " already holds a world (" + names +
                  "); --force makes a new one over it, --add-node adds a node's game "
                  "info, --tick sets its clock"};
}

// The files that name the old world's players and that the new world does
// not write: other nodes' game info, the spy file, the message stack.
std::vector<std::string> StaleFiles(const std::vector<WorldFile>& files) {
    auto written = [&](const std::string& name) {
        return std::any_of(files.begin(), files.end(),
                           [&](const WorldFile& f) { return SameIgnoringCase(f.name, name); });
    };
    std::vector<std::string> candidates;
    for (uint8_t node : GameInfoNodes()) candidates.push_back(GameInfoFileName(node));
    candidates.push_back(kSpyFileName);
    candidates.push_back("MSGSTACK.KR");
    std::vector<std::string> stale;
    // A candidate that the new world writes itself is kept, such as KR-INFO of the chosen node, or
    // ZEVUR.DAT when spies were asked for. The comparison ignores case.
    for (const std::string& name : candidates)
        if (!written(name) && Exists(name))
            stale.push_back(ResolveFileName(name));
    return stale;
}

// Removes the stale files; their names, for the report.
std::string RemoveStaleFiles(const WorldOptions& options, const std::vector<std::string>& stale) {
    std::string removed;
    for (const std::string& name : stale) {
        std::error_code ec;
        std::filesystem::remove(name, ec);
        // The first file that cannot be removed ends the run with a Failure. The new world is
        // already written by then, and the stale files after this one stay.
        if (ec)
            throw Failure{"cannot remove the old world's " + options.dir + "/" + name + ": " +
                          ec.message()};
        removed += (removed.empty() ? "" : ", ") + name;
    }
    return removed;
}

int MakeWorld(const WorldOptions& options) {
    // Built before the directory is entered or created, so an error while building leaves the disk
    // untouched.
    const std::vector<WorldFile> files = WorldFiles(options);
    // Must be asked before EnterDirectory, which creates the directory and changes what a relative
    // path means.
    const bool dirExisted = std::filesystem::exists(options.dir);
    EnterDirectory(options.dir, true);
    if (dirExisted && !options.force)
        RefuseOldWorld(options, files);
    // The list is made before the writing, but the files go only after every new file was written.
    // A write that fails in between leaves these old files in place.
    const std::vector<std::string> stale =
        dirExisted && options.force ? StaleFiles(files) : std::vector<std::string>{};
    for (const WorldFile& file : files) {
        // One file per call, so that the message of a failure can name the file concerned.
        FileStep("cannot write " + options.dir + "/" + file.name, [&] { WriteWorldFiles({file}); });
    }
    const std::string removed = RemoveStaleFiles(options, stale);
    std::printf("zevur-world: world of %lld players (seed %lld) written to %s\n",
                static_cast<long long>(options.players), static_cast<long long>(options.seed),
                options.dir.c_str());
    if (!removed.empty())
        std::printf("zevur-world: removed the old world's %s\n", removed.c_str());
    return 0;
}

// The player --player names in USERS.KR: his number, or his name (exactly,
// else ignoring case).
int FindPlayer(const WorldOptions& options, const std::vector<PlayerRecord>& players) {
    const std::string& wanted = options.playerText;
    // Digits always mean a player number, so a player whose name is all digits is found only by
    // his number. The upper limit is the number of records read from USERS.KR.
    if (IsNumber(wanted)) {
        if (options.player >= static_cast<int64_t>(players.size())) {
            throw Failure{"no player " + wanted + " in " + options.dir + "/USERS.KR (it holds " +
                          std::to_string(players.size()) + " players, 0 to " +
                          std::to_string(static_cast<int>(players.size()) - 1) + ")"};
        }
        return static_cast<int>(options.player);
    }
    // An exact match anywhere in the file wins over an earlier player who differs only in case;
    // among equal matches the lowest number is returned.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t p = 0; p < players.size(); ++p) {
            if (pass == 0 ? players[p].Name == wanted : SameIgnoringCase(players[p].Name, wanted))
                return static_cast<int>(p);
        }
    }
    throw Failure{"no player named \"" + wanted + "\" in " + options.dir + "/USERS.KR"};
}

// KR-INFO.N for a player of the world that is there, its world-wide lines
// (map, sectors, clock...) taken from the game info of the lowest node.
int AddNode(const WorldOptions& options) {
    EnterDirectory(options.dir, false);
    const uint8_t node = static_cast<uint8_t>(*options.addNode);
    const std::string infoName = GameInfoFileName(node);
    const std::string users = FileStep("no world in " + options.dir + ": USERS.KR",
                                       [] { return ReadWholeFile("USERS.KR"); });
    std::vector<PlayerRecord> players;
    // Takes whole records only: a shorter piece at the end of USERS.KR is not decoded.
    for (size_t at = 0; at + kPlayerRecordSize <= users.size(); at += kPlayerRecordSize)
        players.push_back(DecodePlayer(reinterpret_cast<const uint8_t*>(users.data() + at)));
    const int player = FindPlayer(options, players);
    const std::string& name = players[static_cast<size_t>(player)].Name;
    if (name.empty()) {
        throw Failure{"player " + std::to_string(player) + " has no name in " + options.dir +
                      "/USERS.KR"};
    }
    // All refusals come before the single write at the end, so a refused run changes no file.
    if (Exists(infoName) && !options.force) {
        throw Failure{options.dir + " already has " + ResolveFileName(infoName) +
                      "; --force replaces it"};
    }

    GameInfoRecord info;
    std::vector<uint8_t> nodes = GameInfoNodes();
    // The node to be written is no model for itself: with --force its old file is about to be
    // replaced, so the world's lines come from another node when there is one.
    std::erase(nodes, node);
    if (!nodes.empty()) {
        const std::string from = GameInfoFileName(nodes.front());
        info = FileStep("cannot take the world's game info from " + options.dir + "/" + from,
                        [&] { return ParseGameInfo(ReadWholeFile(from)); });
        if (options.given.count("--port"))  // else that node's port stays
            info.ComPort = static_cast<uint8_t>(options.port);
    } else {
        // No other node to copy from, so the map name and clock are the defaults; --map and --tick
        // cannot be given with --add-node. The map file is required to be there, so that the new
        // file does not name a map the directory lacks.
        info = BuildGameInfo(options);
        if (!Exists(info.MapName + ".KR")) {
            throw Failure{"no game info file in " + options.dir +
                          " to take the map, sectors and clock from, and no " + info.MapName +
                          ".KR"};
        }
    }
    // These lines belong to the player and are set on both paths; otherwise a copied file would
    // still name the other node's caller. The name goes in as the bytes USERS.KR holds, and is
    // turned into UTF-8 only for the message.
    info.UserName = name;
    info.InfoLine11 = name;
    info.PlayerNumber = static_cast<uint8_t>(player);
    info.Money = static_cast<int32_t>(options.money);
    info.SecurityLevel = static_cast<uint8_t>(options.security);
    FileStep("cannot write " + options.dir + "/" + infoName,
             [&] { WriteWorldFiles({GameInfoFile(info, node)}); });
    std::printf("zevur-world: %s written to %s for player %d (%s)\n", infoName.c_str(),
                options.dir.c_str(), player, ShowCp437(name).c_str());
    return 0;
}

// Sets line 50 of a game info file that is there and leaves every other byte.
int SetTick(const WorldOptions& options) {
    EnterDirectory(options.dir, false);
    const std::string infoName = GameInfoFileName(static_cast<uint8_t>(options.node));
    if (!Exists(infoName)) {
        throw Failure{options.dir + " has no " + infoName + "; --add-node " +
                      std::to_string(options.node) + " --player P makes it"};
    }
    const std::string bytes = FileStep("cannot read " + options.dir + "/" + infoName,
                                       [&] { return ReadWholeFile(infoName); });
    // Parsed to refuse a file that is no game info and to learn the old tick. The record itself is
    // written back only when the file is too short to be patched.
    GameInfoRecord info = FileStep(options.dir + "/" + infoName + " is no game info file",
                                   [&] { return ParseGameInfo(bytes); });
    const int32_t before = info.CurrentTick;
    info.CurrentTick = static_cast<int32_t>(options.tick);
    constexpr int kTickLine = 50;
    std::vector<std::string> lines;
    size_t at = 0;
    // Splits at CR LF. Afterwards `at` stands behind the last line end, so an unfinished last line
    // is not in `lines`: "A", "B" and a bare "C" give two lines and the rest "C".
    for (size_t end = 0; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(bytes.substr(at, end - at));
    std::string updated;
    if (lines.size() >= kTickLine) {
        lines[kTickLine - 1] = std::to_string(info.CurrentTick);
        for (const std::string& line : lines) updated += line + "\r\n";
        updated += bytes.substr(at);
    } else {
        updated = FormatGameInfo(info);  // a short file: written whole, in normal form
    }
    FileStep("cannot write " + options.dir + "/" + infoName, [&] {
        WriteWorldFiles({{infoName, updated}});
    });
    std::printf("zevur-world: %s in %s: tick %d -> %d\n", infoName.c_str(), options.dir.c_str(),
                before, info.CurrentTick);
    return 0;
}

// --tick alone (with --node) on a directory that has that game info file.
bool OnlySetsTheTick(const WorldOptions& options) {
    // With --force the wish is a new world, and --tick is then simply its starting clock.
    if (options.force || !options.given.count("--tick"))
        return false;
    for (const std::string& given : options.given) {
        if (given != "--tick" && given != "--node")
            return false;
    }
    const std::string infoName = GameInfoFileName(static_cast<uint8_t>(options.node));
    std::error_code ec;
    // Runs before EnterDirectory, so the path as given still holds. A directory that cannot be
    // opened yields no entries, and the run goes on to MakeWorld, which creates a missing one.
    for (const auto& entry : std::filesystem::directory_iterator(options.dir, ec)) {
        const std::string name = entry.path().filename().string();
        // PLANETS.KR alone is enough, so --tick on a world without this node's file ends in
        // SetTick's message about the missing file and not in an attempt at a new world.
        if (SameIgnoringCase(name, "PLANETS.KR") || SameIgnoringCase(name, infoName))
            return true;
    }
    return false;
}

}  // namespace

int RunZevurWorld(int argc, char** argv) {
    WorldOptions options;
    std::string error;
    InfoRequest info = InfoRequest::None;
    // Nothing has touched the disk yet, which is what the usage text promises for exit code 2.
    if (!ParseOptions(argc, argv, options, error, info)) {
        std::fprintf(stderr, "zevur-world: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (info != InfoRequest::None)
        return AnswerToolInfoRequest(info, "zevur-world", kUsage);
    try {
        // CheckAddNode has refused --tick beside --add-node, so the first two paths cannot both be
        // meant. Making a world is what remains.
        if (options.addNode)
            return AddNode(options);
        if (OnlySetsTheTick(options))
            return SetTick(options);
        return MakeWorld(options);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "zevur-world: %s\n", failure.message.c_str());
        return 1;
    } catch (const RuntimeError& failure) {
        // For file errors raised outside FileStep, which have no message naming the step. The
        // cause is preferred when there is one, else the code is put into words.
        std::fprintf(stderr, "zevur-world: %s: %s\n", options.dir.c_str(),
                     (failure.cause.empty() ? ReasonText(failure.code) : failure.cause).c_str());
        return 1;
    } catch (const std::exception& failure) {
        // Also takes the errors that std::filesystem throws from calls without an error code, such
        // as the one in Exists.
        std::fprintf(stderr, "zevur-world: %s: %s\n", options.dir.c_str(), failure.what());
        return 1;
    }
}
