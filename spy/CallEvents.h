// The call's own lines in the call log: the start (node, port, link kind,
// speed, character set), warnings, and the end with its reason and the exit
// code. The writer itself is os/CallLog.
#pragma once

#include <string>

#include "os/RuntimeError.h"
#include "spy/ExitCodes.h"

// "call end: <reason>, exit <code>"; the reason noted during the call
// (hang-up, inactivity, sysop...) or "quit" for an ordinary end. Nothing
// for a door that never began its call (node in use).
void LogCallEnd(int exitCode);
// "call end: run-time error N: <cause>, exit N".
void LogRuntimeErrorEnd(const RuntimeError& error);
// "call end: internal error: <cause>, exit <code>".
void LogInternalErrorEnd(const std::string& cause, int exitCode);
// The end line's text, without the time stamp.
std::string CallEndEvent(const std::string& reason, int exitCode);
