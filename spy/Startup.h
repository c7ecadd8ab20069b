// The program's spine: the subsystems' initialisation, the module's start-up
// with its report on the local console, the command menu, and the end.
#pragma once

#include <string>

#include "node/NodeLock.h"
#include "node/Settings.h"
#include "spy/ExitCodes.h"

void ModuleExit();
// Runs the whole call; returns the exit code of a normal end (run-time errors
// propagate as RuntimeError). The call's node is taken into `nodeLock`, which
// the caller holds until the end-of-program chain has run.
int RunModule(Settings& settings, NodeLock& nodeLock);
