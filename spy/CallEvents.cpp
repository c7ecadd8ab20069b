// The call log's start and end lines of a call.
#include "spy/CallEvents.h"

#include "os/CallLog.h"
#include "spy/ExitCodes.h"

std::string CallEndEvent(const std::string& reason, int exitCode) {
    return "call end: " + reason + ", exit " + std::to_string(exitCode);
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
    if (!error.cause.empty())
        reason += ": " + error.cause;
    CallLogWrite(CallEndEvent(reason, error.code));
}
