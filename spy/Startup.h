// The program's spine: the subsystems' initialisation, the module's start-up
// with its report on the local console, the command menu, and the end.
#pragma once

#include <string>

// Exit code after "KR-INFO.N not found - Exiting...".
inline constexpr int kExitInfoNotFound = 3;

// Exit code of a call that nobody can play: the caller's port did not open,
// or the game info names no port, and the local console has no terminal
// (with no port: nor a monitor socket, or a ZEVUR_COM<n> says a caller was
// meant to come in on a port).
inline constexpr int kExitNobodyToPlay = 5;

// Exit code of a door started with a setting it cannot use: ZEVUR_NODES
// names no set of nodes, a ZEVUR_COM<n> is no binding, or a near-miss of an
// unset ZEVUR_COM<n> stands in its place. Nothing is touched.
inline constexpr int kExitBadSetting = 6;

void ModuleExit();
// Runs the whole call; returns the exit code of a normal end (run-time errors
// propagate as RuntimeError).
int RunModule();
