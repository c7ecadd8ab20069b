// The game's state of the call: the game info, the planet and player read
// last, the alliances, the map's coordinates, the caller's spy and whether
// he has one, what the call remembers of ZEVUR.DAT, the marks of the map
// window and the random source. RunModule makes one on the
// stack and hands it down; each function takes it or the part it uses.
#pragma once

#include <array>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "gamedata/Map.h"
#include "os/Random.h"
#include "spy/SpyFileMemo.h"
#include "spy/SpyRecord.h"

struct Game {
    // Zero-filled until ReadGameInfo; only Money changes afterwards (hiring,
    // turning a traitor).
    GameInfoRecord info;
    PlanetRecord planet;        // written by ReadPlanet
    PlayerRecord player;        // written by ReadPlayer and the report
    AllianceTable alliances{};  // written once by LoadAlliances
    MapCoordinates map;         // written once by LoadMap
    // The caller's spy while hasSpy is set. Written by FindMySpy, hiring,
    // moving, firing and the security sweep.
    SpyRecord mySpy;
    bool hasSpy = false;
    // What the entry pass saw of the caller's spy and the sightings it
    // posted; written by the functions of spy/SpyRecords.h.
    SpyFileMemo spyFile;
    // The planets in the map window last shown, which may be chosen as a
    // destination; written by ShowMapWindow.
    std::array<bool, kPlanetCount> onMap{};
    // The program's one random source, seeded from the clock at start and
    // again after each security sweep.
    RandomSource random;
    // The look at the game directory (who may put names there, and so the
    // mode of the node lock's file) that the start's opens share: they follow
    // each other within milliseconds, before the caller's first screen. Every later open looks
    // again (os/Files.h), so a change of the directory's mode or owner during
    // the call is seen by the next file the call opens.
    DirectoryLook startLook;
};
