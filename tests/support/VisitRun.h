// One visit of the built door to a game directory, as the tests of what a
// killed or powered-off door leaves behind run it: the sample world at a
// tick whose sweep turns a traitor, the spies such a visit fires, catches
// and turns, the files it shares with the other nodes, and the visit itself
// with the sweep's pauses passing fast under the preloaded fake clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "os/Random.h"
#include "spy/SpyRecords.h"
#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"

namespace visittest {

// The files a visit shares with the other nodes and the host game, and the
// scratch files they are replaced through.
inline constexpr const char* kStack = "MSGSTACK.KR";
inline constexpr const char* kInfo = "KR-INFO.1";
inline const std::vector<std::string> kSharedFiles = {kSpyFileName, kSpyTempFileName, kStack, kInfo,
                                                      "KR-INFO.1.TMP"};

// Fire (yes), sweep, yes to the traitor, quit.
inline const std::string kTraitorVisit = "FYSYQ";

// The first tick whose draws, as a sweep makes them for the spy it looks
// at (catch, torture, offer), have the offer come up.
inline int32_t TraitorTick() {
    for (int32_t tick = 1; tick < 100000; ++tick) {
        RandomSource random(static_cast<uint32_t>(tick));
        random.Below(100);
        random.Below(100);
        if (random.Below(100) < 24)
            return tick;
    }
    return 0;
}

// The sample world where every draw succeeds, at the traitor's tick.
inline menutest::World TraitorWorld() {
    menutest::World world = menutest::SampleWorld();
    world.info.SecurityLevel = 40;
    world.info.CurrentTick = TraitorTick();
    return world;
}

// The spies of the traitor's visit: the caller's own at home (fired), a
// stranger's next door (caught, and turned), a dropped record, the ally's
// far away and a stranger's on the ally's home world (seen).
inline std::vector<SpyRecord> TraitorVisitSpies() {
    return {
        spytest::Spy("Mine", menutest::kCaller, 3, menutest::kHome),
        spytest::Spy("Caught", menutest::kStranger, 1, menutest::kNextDoor),
        spytest::Spy("Dropped", 255, 1, menutest::kEight),
        spytest::Spy("Far", menutest::kAlly, 1, menutest::kCallerFar),
        spytest::Spy("Seen", menutest::kStranger, 1, menutest::kAllyHome),
    };
}

// The host game's files of `world` (no node's game info) written into `dir`.
inline void WriteHostFilesIn(const std::string& dir, const menutest::World& world) {
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    menutest::WriteWorld(world);
    std::filesystem::current_path(old);
}

// The shared files by name.
using SharedFiles = std::map<std::string, std::string>;

// `files` as the shared files of `dir`: the ones not in it are not there.
inline void PutSharedFiles(const std::string& dir, const SharedFiles& files) {
    for (const std::string& name : kSharedFiles) std::filesystem::remove(dir + "/" + name);
    for (const auto& [name, bytes] : files) menutest::WriteFile(dir + "/" + name, bytes);
}

// The shared files that `dir` holds now.
inline SharedFiles SharedFilesOf(const std::string& dir) {
    SharedFiles files;
    for (const std::string& name : kSharedFiles) {
        const std::string path = dir + "/" + name;
        if (std::filesystem::exists(path))
            files[name] = menutest::ReadFile(path);
    }
    return files;
}

// Whether visits can be run as these tests run them.
inline bool CanRunVisits() {
    return std::filesystem::exists(doortest::kStrace) &&
           std::filesystem::exists(doortest::kFaketime);
}

// How a visit is run: no screen dump, and the sweep's pauses a hundred times
// as fast; the lock wait keeps its bound in real time.
inline doortest::DoorOptions FastVisit() {
    doortest::DoorOptions options;
    options.screenDump = false;
    options.env = {
        {"LD_PRELOAD", doortest::kFaketime}, {"FAKETIME", "+0 x100"}, {"DONT_FAKE_MONOTONIC", "1"}};
    return options;
}

// What one visit did: everything the caller got, the door's exit code (128
// + the signal when one ended it, -1 past the deadline) and its own output.
struct Visit {
    std::string received;
    int exit = -1;
    std::string output;
};

// The door run on `dir` with `keys` in the caller's input, to its end.
inline Visit RunVisit(const std::string& dir, const std::string& keys,
                      doortest::DoorOptions options = FastVisit()) {
    doortest::Door door(dir, keys, std::move(options));
    Visit visit;
    visit.received = door.Received();
    visit.exit = door.Wait();
    visit.output = door.Output();
    return visit;
}

}  // namespace visittest
