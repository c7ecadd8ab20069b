// The call log's start and end lines of a call.
#include "spy/CallEvents.h"

#include "os/CallLog.h"
#include "spy/ExitCodes.h"

std::string CallEndEvent(const std::string& reason, int exitCode) {
    std::string event = "call end: " + reason + ", exit " + std::to_string(exitCode);
    // Only the system log drops lines; a log file's end line stays as it was.
    if (const uint64_t dropped = CallLogDroppedLines(); dropped > 0)
        event +=
            " (the system log did not take " + std::to_string(dropped) + " lines of this call)";
    return event;
}

void LogCallEnd(int exitCode) {
    if (exitCode == kExitNodeInUse || exitCode == kExitBadSetting)
        return;
    std::string reason = CallLogEndReason();
    if (reason.empty())
        reason = exitCode == kExitInfoNotFound ? "the game info names no caller" : "quit";
    CallLogWrite(CallEndEvent(reason, exitCode));
}

void LogInternalErrorEnd(const std::string& cause, int exitCode) {
    CallLogWrite(CallEndEvent("internal error: " + cause, exitCode));
}

void LogRuntimeErrorEnd(const RuntimeError& error) {
    std::string reason = "run-time error " + std::to_string(error.code);
    // Without a cause the colon is left out too: code 2 gives "call end: run-time error 2, exit
    // 2".
    if (!error.cause.empty())
        reason += ": " + error.cause;
    CallLogWrite(CallEndEvent(reason, error.code));
}
