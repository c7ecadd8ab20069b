// The sysop tools' answers to --help and --version: which argument asks for
// which, and the answer on standard output. The version line comes from the
// door's own source, so that the door and its tools never disagree.
#pragma once

#include <string>
#include <string_view>

#include "spy/HelpText.h"

// What an argument asks for where an option of a tool may stand (not where
// an option's value is read): "--help" or "-h" the help, "--version" the
// version, anything else nothing.
InfoRequest ToolInfoRequestOf(std::string_view arg);

// Prints `help`, or the version line of `program`, on standard output. The
// exit code: 0, or 1 when standard output did not take the text.
int AnswerToolInfoRequest(InfoRequest request, std::string_view program, const std::string& help);
