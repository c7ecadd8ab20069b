// The call's own lines in the call log: the start (node, port, link kind,
// speed, character set), warnings, and the end with its reason and the exit
// code. The writer itself is platform/CallLog.
#pragma once

#include <string>

#include "platform/Files.h"

// Exit code of a door started for a node whose call is still running.
inline constexpr int kExitNodeInUse = 4;

// "call end: <reason>, exit <code>"; the reason noted during the call
// (hang-up, inactivity, sysop...) or "quit" for an ordinary end. Nothing
// for a door that never began its call (node in use).
void LogCallEnd(int exitCode);
// "call end: run-time error N: <cause>, exit N".
void LogRuntimeErrorEnd(const RuntimeError& error);
// Exit code of a failure inside the door itself that is no run-time error
// (out of memory, an unexpected exception).
inline constexpr int kExitInternalError = 255;
// "call end: internal error: <cause>, exit <code>".
void LogInternalErrorEnd(const std::string& cause, int exitCode);
// The end line's text, without the time stamp.
std::string CallEndEvent(const std::string& reason, int exitCode);
