// DoorInit and the command-line switches /DEBUG, D, L, N, G, A, R.
#pragma once

void DoorInit();
void ParseCommandLine();
