// Why the call is ending, for the call log's end line: noted where the end
// is first seen (a hang-up signal, the carrier, the sysop's key), read at
// the end.
#pragma once

#include <string>
#include <string_view>

// The first reason given wins (the later ones are consequences of it).
void CallLogNoteEnd(std::string_view reason);
// Empty when none was given.
const std::string& CallLogEndReason();
// A new call's log (CallLogInit).
void ForgetCallEndReason();
