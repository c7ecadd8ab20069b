// The one line that names why an operation failed: the operation, the file
// or device, and the system's reason, as in
// "open PLANETS.KR: No such file or directory". Run-time errors and ports
// that do not open both use it; the call log and the console show it.
#pragma once

#include <string>
#include <string_view>

// The reason for run-time error or system error number `code`: the
// system's English text for an errno, the program's own text for its own
// numbers (2 is ENOENT; 100 read past the end; 106 no number).
std::string ReasonText(int code);

// "<operation> <name>: <reason>"; without a name "<operation>: <reason>".
std::string DescribeFailure(std::string_view operation, std::string_view name, int code);
