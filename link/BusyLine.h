// The one line a caller gets when the door cannot take his call (every node
// of its set is in use): sent straight to the connection the BBS handed
// over, before any port is opened, since no node's game info is read.
#pragma once

#include <string_view>

// Writes `line` once to every descriptor that a ZEVUR_COM<n> of this
// process's environment binds ("stdio": standard output; "fd:<k>": k).
// Device bindings are left alone: a serial line is not opened for it. A
// socket is never waited for (what it cannot take at once is dropped).
void SendBusyLine(std::string_view line);
