// The monitor's side (zevur-monitor): finding the running nodes of a game
// directory by their sockets, and attaching to one, drawing its console on
// this terminal and sending this keyboard's keys as the node's local keys.
#pragma once

#include <string>
#include <vector>

#include "monitor/MonitorProtocol.h"

// The key that detaches a monitor and leaves the call running: Ctrl-].
inline constexpr char kMonitorDetachKey = 0x1D;

struct MonitorNode {
    std::string path;  // the door's socket
    MonitorInfo info;
};

// The nodes of the game whose key is `key` that answer on their sockets in
// `socketDir`, by node number. A socket that no door listens on (its door
// was killed) is not listed. `why` is set when the directory cannot be read
// or is not fit for sockets (then nothing is listed).
std::vector<MonitorNode> ListMonitorNodes(const std::string& socketDir, const std::string& key,
                                          std::string& why);

// Attaches to the door at `path` and draws its console on the terminal on
// standard output until the call ends, the door goes away or the sysop
// presses the detach key. Keys go to the door when `sendKeys`. Returns 0
// when the monitor detached or the call ended, kMonitorNoDoor when no door
// listens there, 1 on another failure; `message`
// says which, for the line printed afterwards.
int AttachMonitor(const std::string& path, bool sendKeys, std::string& message);
// AttachMonitor's result when no door listens at `path` (no socket there, or
// one that a door which was killed left behind).
inline constexpr int kMonitorNoDoor = 3;

// Whether `keys` (PC keys: an extended key is 0 and its code) hold the detach
// key; `before` gets the keys in front of it.
bool FindDetachKey(const std::string& keys, std::string& before);
