// The call: everything the program knows about the one caller it serves,
// built on the stack when the program starts and passed by reference to
// every routine that talks to him (the output path, the key wait, the line
// editor, the status bar, the sysop keys, the spy module). Tests build a
// fresh one for every case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "call/Comm.h"
#include "call/DoorState.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "console/ScreenCell.h"
#include "monitor/MonitorServer.h"
#include "node/NodeLock.h"
#include "os/Clock.h"

// The line that held the cursor when the key wait was entered, for the
// chat's replay: its cells left of the cursor and the attribute then
// (call/LineCapture).
struct LineCapture {
    uint8_t column = 0;
    uint8_t attr = 0;
    std::array<uint16_t, 80> cells{};  // char low byte, attribute high byte
};

// Where the save-cursor code left the cursor, for the restore-cursor code.
struct CursorPosition {
    uint16_t column = 0;
    uint16_t row = 0;
};

// The status bar's cells as last made, so that a page drawn again costs no
// rebuilding (a caller's every key redraws it).
struct StatusBarCells {
    std::array<ScreenCell, static_cast<size_t>(2) * kScreenColumns> cells{};
    std::string text;
    bool made = false;
};

struct Call {
    explicit Call(Clock& callClock) : clock(callClock), monitors(callClock), comm(callClock) {}

    Clock& clock;            // every read of the time, every timeout and sleep of the call
    Console console;         // the local screen and keyboard
    MonitorServer monitors;  // the sysop's monitors the console is mirrored to
    CommPort comm;           // the caller's link and what he sent
    // The node the call runs on, held until the call goes: past the
    // end-of-program chain, which still writes the node's files.
    NodeLock nodeLock;
    DoorStateRecord door;        // who the caller is, the port, the status pages
    TermStateRecord term;        // the switches of the output path and the wait
    LineCapture capture;         // the line the key wait was entered on
    CursorPosition savedCursor;  // where the save-cursor code left it
    StatusBarCells statusBar;    // the bar's cells as last drawn
    // When the wait last brought the console and the monitors up to date
    // (monotonic ms; -1 before the first time).
    int64_t consoleDrawnMs = -1;
    // The monitor socket to make at the first wait, once the caller's first
    // screen is on its way (call/MonitorOffer).
    std::optional<MonitorCallInfo> pendingMonitorOffer;
};
