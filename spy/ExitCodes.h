// The door's own exit codes (beside 0, the normal end, and the number of a
// run-time error).
#pragma once

// Exit code of a door started for a node whose call is still running.
inline constexpr int kExitNodeInUse = 4;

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

// Exit code of a failure inside the door itself that is no run-time error
// (out of memory, an unexpected exception).
inline constexpr int kExitInternalError = 255;
