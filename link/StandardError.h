// Standard error as a place for the door's own diagnostics: only when it is
// not the caller's link. A BBS that redirects a door's standard input and
// output often hands it the same line as standard error, and a socket
// handed over as fd:<k> may be standard error too; the caller must never
// receive the sysop's diagnostics.
#pragma once

#include <string_view>

// True when descriptor 2 is the same open file as a link that some
// ZEVUR_COM<n> of `environment` binds (stdio: descriptors 0 and 1; fd:<k>:
// descriptor k).
bool StandardErrorIsCallersLink(char* const* environment);
// Whether the door's diagnostics go to standard error too: not when it is
// the caller's link, nor when it is the terminal the console already shows
// them on (`consoleFd`, -1 when headless).
bool StandardErrorTakesDiagnostics(int consoleFd);
// Writes the line and a newline to standard error (nothing when it is
// closed or full).
void WriteToStandardError(std::string_view line);
