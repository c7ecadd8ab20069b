// The program's spine: the subsystems' initialisation, the module's start-up
// with its report on the local console, the command menu, and the end.
#pragma once

#include <string>

#include "node/Settings.h"
#include "spy/ExitCodes.h"

struct Call;

struct Call;

void ModuleExit(Call& call);
// Runs the whole call; returns the exit code of a normal end (run-time errors
// propagate as RuntimeError).
int RunModule(Call& call, Settings& settings);
