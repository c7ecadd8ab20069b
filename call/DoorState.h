// Who the caller is, which port and speeds are in use, the status pages
// and the key last read: the call's (call/Call.h) `door`, written by
// DoorInit, the start-up flow, the key input, the status bar and the sysop
// keys. The switches of the output path are its TermStateRecord.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct DoorStateRecord {
    std::string UserName;                     // capacity 36
    std::array<std::string, 11> StatusPages;  // [1]..[10], capacity 160 each
    uint8_t StatusPage = 1;
    // Page 1 as last made and the name it was made for: the menu fills the
    // pages on every pass, the name rarely changes.
    std::string StatusPage1;
    std::string StatusPage1For;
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

inline constexpr const char* kDefaultSpinnerChars = ">-<|";
