// A small, fully known host-game world for the command tests, a caller on a
// socketpair, and what the caller's terminal receives for a display text.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "call/Call.h"
#include "gamedata/GameInfo.h"
#include "os/FakeClock.h"
#include "os/ProcessClock.h"
#include "spy/Game.h"

namespace menutest {

// Who is who in the sample world.
inline constexpr uint8_t kCaller = 1;    // the player on the line
inline constexpr uint8_t kAlly = 2;      // allied with the caller both ways
inline constexpr uint8_t kStranger = 3;  // names the caller as ally, not named back

// Planets of the sample map, around the caller's home world B2 at (100,100).
inline constexpr uint8_t kHome = 12;          // (100,100), caller's, home world
inline constexpr uint8_t kNextDoor = 13;      // (101,100), distance 1, same cell as B2
inline constexpr uint8_t kSeven = 14;         // (107,100), distance 7, stranger's
inline constexpr uint8_t kEight = 15;         // (108,100), distance 8, unowned
inline constexpr uint8_t kPlus20 = 16;        // (120,100), just outside the window
inline constexpr uint8_t kMinus20 = 5;        // (80,100), column 0
inline constexpr uint8_t kAllyHome = 20;      // (100,90), ally's home world
inline constexpr uint8_t kStrangerHome = 21;  // (110,110), forwards to the Shipyards
inline constexpr uint8_t kFarCorner = 22;     // (100,119), unowned, bottom row
inline constexpr uint8_t kCallerFar = 47;     // (0,0), the caller's, far away

struct Planet {
    uint8_t owner = 255;
    uint8_t production = 0;
    uint8_t forwardTo = 255;
    uint16_t leaving = 0;
    uint8_t happiness = 0;
    int32_t ships = 0;
    uint8_t x = 0;
    uint8_t y = 0;
};

struct Player {
    std::string name;
    uint8_t homeworld;
};

struct World {
    std::array<Planet, 100> planets;
    std::vector<Player> players;
    GameInfoRecord info;
};

// The sample world described above; info names node-independent values
// (caller "Dark Lord", COM1, 1200 DTs, map GALAXY, ticks of 60 minutes).
World SampleWorld();
// Writes PLANETS.KR, USERS.KR, ALLIES.DAT and the map into the current
// directory through the host-world writer that zevur-world uses too (the game
// info stays in memory; see WriteInfoFile).
void WriteWorld(const World& world);
void WriteInfoFile(const GameInfoRecord& info, int node);
// The world and node 1's game info written into the directory `dir`; the
// working directory is the same again afterwards.
void WriteWorldIn(const std::string& dir, const World& world);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);

// A fresh directory under TMPDIR, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// What DoorWrite of `text` sends to the caller, from the colour-code table.
std::string Remote(std::string_view text);
std::string RemoteLn(std::string_view text);

// Everything that is available on `fd` within `timeoutMs` after the last
// byte, or until EOF.
std::string DrainSocket(int fd, int timeoutMs);

// An in-process call: the sample world in a fresh directory (the cwd for the
// test's length), the fake clock at 10 March 10:20:00, and a caller on COM1
// bound to one end of a socketpair.
class CallerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the world's files again and puts its game info, alliances and
    // map into `game`.
    void ApplyWorld();
    void Send(std::string_view keys);
    // Everything sent to the caller since the last call.
    std::string Received();

    World world = SampleWorld();
    FakeClock clock;  // the call's, and the process clock for the test's length
    ProcessClockScope processClock{clock};
    Call call{clock};  // the call's state, fresh for each test
    Game game;         // the call's game state, fresh for each test
    TempDir dir;
    int peer = -1;  // the caller's end

  private:
    std::string oldCwd_;
    int mine_ = -1;
};

}  // namespace menutest
