// The run-time error: a failed file operation (or another failure the
// program names by a number) ends the program at once with that number.
#pragma once

#include <string>
#include <string_view>

#include "os/ErrorNumbers.h"

// Thrown by RaiseRuntimeError; caught only at the program entry, which runs
// the end-of-program chain, writes "Runtime error N" and exits with N.
// `cause` names the failed operation, its file and the reason
// ("open PLANETS.KR: No such file or directory"; FailureText.h), empty when
// the raiser knows none.
struct RuntimeError {
    int code;
    std::string cause;
};
[[noreturn]] void RaiseRuntimeError(int code);
[[noreturn]] void RaiseRuntimeError(int code, std::string cause);
// Raises `code` with the cause "<operation> <name>: <reason>".
[[noreturn]] void RaiseFileError(int code, std::string_view operation, std::string_view name);
