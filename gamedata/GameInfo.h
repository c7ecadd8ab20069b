// The node's game info file KR-INFO.<node>: 51 text lines that the host game
// writes before it starts the module and reads back afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "os/Files.h"

inline constexpr int kGameInfoLines = 51;

struct GameInfoRecord {
    std::string InfoLine1;                    // 1, text 4
    std::string InfoLine2;                    // 2, text 255
    std::string InfoLine3;                    // 3, text 36
    std::string UserName;                     // 4, text 36
    uint8_t ComPort = 0;                      // 5
    int32_t ActualBaud = 0;                   // 6
    int32_t LockedBaud = 0;                   // 7
    int16_t InfoLine8 = 0;                    // 8
    std::string InfoLine9;                    // 9, text 255
    bool InfoFlag10 = false;                  // 10
    std::string InfoLine11;                   // 11, text 36
    std::string InfoLine12;                   // 12, text 255
    uint8_t PlayerNumber = 0;                 // 13
    std::string InfoLine14;                   // 14, text 24
    uint8_t GraphicsMode = 0;                 // 15, character
    uint8_t InfoLine16 = 0;                   // 16
    int32_t Money = 0;                        // 17
    uint8_t InfoLine18 = 0;                   // 18
    uint8_t SecurityLevel = 0;                // 19
    uint8_t InfoLine20 = 0;                   // 20
    uint8_t InfoLine21 = 0;                   // 21
    uint8_t InfoLine22 = 0;                   // 22
    uint8_t InfoLine23 = 0;                   // 23
    uint8_t InfoLine24 = 0;                   // 24
    int32_t InfoLine25 = 0;                   // 25
    int32_t InfoLine26 = 0;                   // 26
    int32_t InfoLine27 = 0;                   // 27
    int32_t InfoLine28 = 0;                   // 28
    bool InfoFlag29 = false;                  // 29
    std::string MapName;                      // 30, text 8
    int16_t TickMinutes = 0;                  // 31
    std::array<std::string, 11> SectorNames;  // 32-41 as [1]..[10], text 8 each
    std::string NeutralName;                  // 42, text 36
    uint8_t InfoLine43 = 0;                   // 43
    uint8_t InfoLine44 = 0;                   // 44
    uint8_t InfoLine45 = 0;                   // 45
    int32_t InfoLine46 = 0;                   // 46
    uint8_t InfoLine47 = 0;                   // 47
    uint8_t InfoLine48 = 0;                   // 48
    uint8_t InfoLine49 = 0;                   // 49
    int32_t CurrentTick = 0;                  // 50
    int32_t InfoLine51 = 0;                   // 51
};

std::string GameInfoFileName(uint8_t node);  // "KR-INFO." + node
// Opened with the look at the directory handed in (os/Files.h).
void ReadGameInfo(uint8_t node, GameInfoRecord& info,
                  const DirectoryLook& here = LookAtCurrentDirectory());
void WriteGameInfo(uint8_t node, const GameInfoRecord& info);  // replaces the file atomically
// The file's bytes for a record, and a record from bytes (tests, the world tool).
std::string FormatGameInfo(const GameInfoRecord& info);
GameInfoRecord ParseGameInfo(const std::string& bytes);  // raises 106 on a bad number
