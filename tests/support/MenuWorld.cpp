// The sample world, the temporary directory and the caller's view of
// display text used by the command tests.
#include "tests/support/MenuWorld.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "call/Call.h"
#include "call/Comm.h"
#include "call/DoorState.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "gamedata/HostRecords.h"
#include "gamedata/HostWorld.h"
#include "gamedata/Map.h"
#include "monitor/MonitorServer.h"
#include "os/Clock.h"
#include "os/ExitChain.h"
#include "os/Signals.h"
#include "tests/support/LinkFixtures.h"
#include "text/LittleEndian.h"

namespace menutest {

// Starts from default planets, so the ones not put below stay unowned (255) at (0,0), the same
// spot as kCallerFar.
World SampleWorld() {
    World w;
    auto put = [&](uint8_t n, uint8_t owner, uint8_t x, uint8_t y) {
        w.planets[n].owner = owner;
        w.planets[n].x = x;
        w.planets[n].y = y;
    };
    put(kHome, kCaller, 100, 100);
    put(kNextDoor, kCaller, 101, 100);
    put(kSeven, kStranger, 107, 100);
    put(kEight, 255, 108, 100);
    put(kPlus20, kAlly, 120, 100);
    put(kMinus20, kStranger, 80, 100);
    put(kAllyHome, kAlly, 100, 90);
    put(kStrangerHome, kStranger, 110, 110);
    put(kFarCorner, 255, 100, 119);
    put(kCallerFar, kCaller, 0, 0);
    Planet& s = w.planets[kStrangerHome];
    s.production = 17;
    s.forwardTo = 100;
    s.leaving = 25;
    s.happiness = 88;
    s.ships = 123456;
    Planet& c = w.planets[kFarCorner];
    c.production = 3;
    c.happiness = 40;
    // Below zero on purpose of the signed type: the count passes through WriteWorld unchanged.
    c.ships = -5;

    // The index is the player number, so "Nobody" fills entry 0 and the names after it line up
    // with kCaller, kAlly and kStranger.
    w.players = {{"Nobody", 0},
                 {"Dark Lord", kHome},
                 {"Queen Ysolde", kAllyHome},
                 {"Grim Vex", kStrangerHome}};

    GameInfoRecord& g = w.info;
    g.InfoLine1 = "KR10";
    g.UserName = "Dark Lord";
    g.ComPort = 1;
    g.ActualBaud = 38400;
    g.LockedBaud = 0;
    g.PlayerNumber = kCaller;
    g.GraphicsMode = 'A';
    g.Money = 1200;
    g.SecurityLevel = 0;
    g.MapName = "GALAXY";
    g.TickMinutes = 60;
    const char* sectors[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon",
                             "Zeta",  "Eta",  "Theta", "Iota",  "Kappa"};
    // Sector names are numbered from 1 while the array starts at 0; entry 0 of SectorNames is left
    // as it was.
    for (size_t k = 1; k <= 10; ++k) g.SectorNames[k] = sectors[k - 1];
    g.NeutralName = "Independents";
    g.CurrentTick = 10;
    return w;
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, not as an error, so a missing file and an
// empty one look the same here.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the planets and players into host records. The alliances do not come from `world`: the
// same three pairs are written whatever it holds.
void WriteWorld(const World& world) {
    HostWorld host;
    host.mapName = world.info.MapName;
    for (size_t n = 0; n < 100; ++n) {
        const Planet& p = world.planets[n];
        PlanetRecord& r = host.planets[n];
        r.Owner = p.owner;
        r.Production = p.production;
        r.ForwardTo = p.forwardTo;
        r.Leaving = p.leaving;
        r.Happiness = p.happiness;
        r.Ships = p.ships;
        host.x[n] = p.x;
        host.y[n] = p.y;
    }
    for (const Player& p : world.players) {
        PlayerRecord r;
        r.Name = p.name;
        r.Homeworld = p.homeworld;
        host.players.push_back(r);
    }
    // Caller and ally name each other; the stranger names the caller only.
    auto name = [&](int row, int player) {
        // One bit per named player in the row of the player who names: kStranger naming kCaller
        // sets bit 1 (0x02) of row 3's first byte. The OR keeps names already set in that byte.
        host.alliances[static_cast<size_t>(row) * kAllianceRowSize +
                       static_cast<size_t>(player / 8)] |= static_cast<uint8_t>(1 << (player % 8));
    };
    name(kCaller, kAlly);
    name(kAlly, kCaller);
    name(kStranger, kCaller);
    WriteWorldFiles(HostWorldFiles(host));
}

void WriteInfoFile(const GameInfoRecord& info, int node) {
    WriteWorldFiles({GameInfoFile(info, static_cast<uint8_t>(node))});
}

// The writers work on the current directory, so `dir` is made current for their length. That
// directory belongs to the whole process, not to one thread.
void WriteWorldIn(const std::string& dir, const World& world) {
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    WriteWorld(world);
    WriteInfoFile(world.info, 1);
    std::filesystem::current_path(old);
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zevur-game-XXXXXX";
    // mkdtemp fills in the X's in place, so the pattern has to be a writable string; afterwards it
    // holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ec);
}

namespace {

struct CodeSequence {
    char code;
    const char* sequence;
    // The reset clears bold left by an earlier colour, and the background with it, so a text must
    // name its background after its foreground: "~P~h" gives reset, bold white, white background.
    bool foreground;  // sent after a reset
};

constexpr CodeSequence kSequences[] = {
    {'A', "\033[30m", true},   {'B', "\033[31m", true},   {'C', "\033[32m", true},
    {'D', "\033[33m", true},   {'E', "\033[34m", true},   {'F', "\033[35m", true},
    {'G', "\033[36m", true},   {'H', "\033[37m", true},   {'I', "\033[1;30m", true},
    {'J', "\033[1;31m", true}, {'K', "\033[1;32m", true}, {'L', "\033[1;33m", true},
    {'M', "\033[1;34m", true}, {'N', "\033[1;35m", true}, {'O', "\033[1;36m", true},
    {'P', "\033[1;37m", true}, {'a', "\033[40m", false},  {'b', "\033[41m", false},
    {'c', "\033[42m", false},  {'d', "\033[43m", false},  {'e', "\033[44m", false},
    {'f', "\033[45m", false},  {'g', "\033[46m", false},  {'h', "\033[47m", false},
    {'1', "\033[K", false},    {'2', "\033[2J", false},   {'3', "\033[s", false},
    {'4', "\033[u", false},    {'5', "\033[6n", false},   {'6', "\033[5m", false},
    {'7', "\033[0m", false},
};

}  // namespace

// Walks the text once, with ~ or ` taking the next character as a code. A code without an entry in
// the table sends nothing, and a lone marker at the end is dropped.
std::string Remote(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '~' || c == '`') {
            if (++i == text.size())
                break;
            const char k = text[i];
            if (k == '~') {
                out += '~';
            } else if (k == '(') {
                out += Remote("~P~h\335~7~A~h");
            } else if (k == ')') {
                out += Remote("~I~h\336~a");
            } else if (k == '\376') {
                // The \376 in this expansion follows ~P, so it is plain text and not the code
                // again; the recursion ends one level down.
                out += Remote("~E\304~M\304~O\304~P\376 ~L");
            } else {
                for (const CodeSequence& s : kSequences) {
                    if (s.code != k)
                        continue;
                    if (s.foreground)
                        out += "\033[0m";
                    out += s.sequence;
                }
            }
        } else if (c == '\n') {
        } else if (c == '\r') {
            // The carriage return alone makes the line end and a line feed is skipped, so "\r\n"
            // gives one CR LF and a single "\n" gives nothing.
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string RemoteLn(std::string_view text) {
    return Remote(std::string(text) + "\r\n");
}

// The timeout starts again after each read, so a steady sender can hold this longer than
// `timeoutMs`. With 0 it takes only what is already waiting.
std::string DrainSocket(int fd, int timeoutMs) {
    std::string out;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            break;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// The fresh directory must be current before ApplyWorld, which writes and loads files there.
void CallerTest::SetUp() {
    oldCwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    clock.Set({2026, 3, 10, 10, 20, 0, 0});
    ApplyWorld();

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    mine_ = pair[0];
    peer = pair[1];
    ASSERT_TRUE(CommOpen(call.comm, 38400, linktest::CallerBinding("fd:" + std::to_string(mine_))));
    call.door.ComPort = 1;
    call.door.UserName = world.info.UserName;
    call.term.RemoteOff = false;
    call.term.RemoteTextOff = false;
    call.term.CarrierCheckOff = false;
    call.console.SetWindow(1, 1, kScreenColumns, 23);
}

// GoogleTest runs this even when an ASSERT in SetUp failed, so the descriptors may still be -1.
void CallerTest::TearDown() {
    CommClose(call.comm);
    if (peer >= 0)
        close(peer);
    // Closed only if the descriptor is still open after CommClose.
    if (mine_ >= 0 && fcntl(mine_, F_GETFD) != -1)
        close(mine_);
    unsetenv("ZEVUR_COM1");
    // Leaves the temporary directory before `dir` is destroyed and removes it.
    std::filesystem::current_path(oldCwd_);
}

// A test that changes `world` calls this to bring files and `game` in step. The info is copied
// from memory, since WriteWorld does not write it, and must be set before LoadMap uses it.
void CallerTest::ApplyWorld() {
    WriteWorld(world);
    game.info = world.info;
    LoadAlliances(game.alliances);
    LoadMap(game.info, game.map);
}

void CallerTest::Send(std::string_view keys) {
    ASSERT_EQ(write(peer, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

std::string CallerTest::Received() {
    // Output still held by the comm layer has to reach the socket first; the drain does not wait
    // for it.
    CommFlushOutput(call.comm);
    return DrainSocket(peer, 0);
}

}  // namespace menutest
