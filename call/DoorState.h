// The state of the one call the program serves: who the caller is, which
// port and speeds are in use, the status bar and the key last read. The
// switches of the output path (remote duties, MustLeave) are term's
// TermState.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct DoorStateRecord {
    std::string UserName;                     // capacity 36
    std::array<std::string, 11> StatusPages;  // [1]..[10], capacity 160 each
    uint8_t StatusPage = 1;
    int16_t InactivityMinutes = 5;
    bool ChatEnded = false;
    uint8_t LastKey = 0;
    bool RipMode = false;
    uint8_t Node = 0;
    std::string DropFilePath;  // capacity 64
    std::string SpinnerChars;  // capacity 8
    uint8_t SpinnerIndex = 1;
    int32_t LockedBaud = 0;
    int32_t ActualBaud = 38400;
    uint8_t ComPort = 0;
    bool DebugMode = false;
};

// Written by DoorInit, the start-up flow, the key input, the status bar and
// the sysop keys; read by everything that talks to the caller.
extern DoorStateRecord DoorState;

inline constexpr const char* kDefaultSpinnerChars = ">-<|";

// The start values of the table and of TermState (what DoorInit stores
// before the switches).
void ResetDoorState();
