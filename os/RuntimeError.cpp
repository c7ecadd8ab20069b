// Raising a run-time error: in debug mode the call log gets its number and
// cause first.
#include "os/RuntimeError.h"

#include <string>
#include <utility>

#include "os/CallLog.h"
#include "os/FailureText.h"

void RaiseRuntimeError(int code) {
    if (CallLogDebugOn())
        CallLogDebug("run-time error " + std::to_string(code));
    throw RuntimeError{code, {}};
}

void RaiseRuntimeError(int code, std::string cause) {
    if (CallLogDebugOn())
        CallLogDebug("run-time error " + std::to_string(code) + ": " + cause);
    throw RuntimeError{code, std::move(cause)};
}

void RaiseFileError(int code, std::string_view operation, std::string_view name) {
    RaiseRuntimeError(code, DescribeFailure(operation, name, code));
}
