// The caller's link as the BBS's drop file DOOR32.SYS gives it: the comm
// type of its first line (0 local, 1 serial, 2 telnet) and, on its second,
// the handle of the serial line or socket the BBS opened and left open for
// the door (on Linux, a descriptor number). The lines after them are the
// BBS's own (speed, caller, time left...): the game info file says all that
// here, so they are not read.
#pragma once

#include <string>
#include <string_view>

enum class Door32CommType { Local = 0, Serial = 1, Telnet = 2 };

struct Door32Link {
    bool ok = false;
    Door32CommType type = Door32CommType::Local;
    int handle = -1;    // the descriptor (serial and telnet only)
    std::string error;  // why the file is refused, when !ok
};

// The first two lines of a DOOR32.SYS text. Lines end in CR LF or LF alone;
// blanks around a value are ignored. A local call needs no handle.
Door32Link ParseDoor32(std::string_view text);

struct Door32File {
    std::string path;  // the file read; "" when none was found
    Door32Link link;   // its error names the file (or the path) and the reason
};

// Finds DOOR32.SYS (in any case) in `dropPath`, a directory or the file
// itself, and reads it. Backslashes at the end of the path (the /D switch
// adds one) are not part of it.
Door32File ReadDoor32File(std::string dropPath);

// Whether the handle of a serial or telnet link is what its comm type says,
// looked at with fstat: a socket for telnet, a terminal for a serial line,
// and a descriptor the BBS left open, never one the door opened itself (all
// of those are close-on-exec, and an inherited one never is). "" when it is,
// else why not ("handle 9 is a regular file, not a socket"). A local call
// has no handle to look at; a handle nothing is open at is "use fd:9: Bad
// file descriptor", as the port's open says it.
std::string Door32HandleProblem(const Door32Link& link);

// "telnet socket, handle 5", "serial line, handle 4", "local call".
std::string Door32LinkText(const Door32Link& link);
