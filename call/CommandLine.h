// DoorInit and the command-line switches /DEBUG, D, L, N, G, A, R.
#pragma once

#include <cstdint>
#include <string>

void DoorInit();
void ParseCommandLine();
// The node the switches name, read without any other effect (the node lock
// is taken before DoorInit writes anything).
uint8_t NodeOfCommandLine();
// The value of the last /D switch as given: neither cut to the field's
// capacity nor ended by a backslash ("" without one). The drop file is read
// from there.
std::string DropPathOfCommandLine();
