// zevur-monitor: lists the running nodes of a game directory, or attaches to
// one of them and shows its console on this terminal, with its sysop keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/MonitorClient.h"
#include "spy/HelpText.h"

struct MonitorOptions {
    std::string dir = ".";                 // the game directory
    bool view = false;                     // watch only, send no keys
    int node = -1;                         // -1: list the nodes
    InfoRequest info = InfoRequest::None;  // --help or --version: only that
};

// Parses the arguments after the program name; false with `error` set on a
// bad one. --help or --version where an option may stand ends the reading
// there, with `info` set.
bool ParseMonitorArguments(const std::vector<std::string>& args, MonitorOptions& options,
                           std::string& error);
std::string MonitorUsage();

// The listing: a header line and one line per node, caller names in the
// UTF-8 glyphs of code page 437, and no control byte of a name or link text
// shown raw. The idle time is the door's own count.
std::string FormatMonitorListing(const std::vector<MonitorNode>& nodes);
// "h:mm:ss".
std::string FormatIdle(uint32_t seconds);

int RunZevurMonitor(int argc, char** argv);
