// DoorInit and the command-line switches /DEBUG, D, L, N, G, A, R.
#pragma once

#include <cstdint>

void DoorInit();
void ParseCommandLine();
// The node the switches name, read without any other effect (the node lock
// is taken before DoorInit writes anything).
uint8_t NodeOfCommandLine();
