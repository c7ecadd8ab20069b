// DoorInit and the command-line switches /DEBUG, D, L, N, G, A, R.
#pragma once

#include <cstdint>
#include <string>

#include "node/Settings.h"

struct Call;

// The door core's start: the defaults, then the switches of `settings`'
// arguments; the node is the one the settings decided.
void DoorInit(Call& call, const Settings& settings);
void ParseCommandLine(Call& call, const Settings& settings);
