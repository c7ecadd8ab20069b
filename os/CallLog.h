// The call log: one line per event of a call (start, end with its reason,
// warnings, and in debug mode the file operations and link events), with
// date, time, node and caller, appended to ZEVUR.LOG in the game directory
// or to the path in ZEVUR_LOG ("none": no log). Appending never stops or
// holds a call: a full disk, an unwritable log, a lock held too long, or a
// name that is not the door's own file (a link, another user's file) only
// loses the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/Clock.h"
#include "os/EndReason.h"

// Where the log goes, from the value of ZEVUR_LOG (null when unset): that
// path, nothing for "none" (or an empty value), else ZEVUR.LOG. "syslog"
// sends the lines to the system log instead, tagged zevur-node<n>.
std::string CallLogPathFor(const char* setting);
// Chooses the log from the value of ZEVUR_LOG (null when unset) and forgets
// everything else of the log: the node, caller, debug mode, failures and end
// reason ("none" starts a call without a log).
void CallLogInit(const char* setting);
void CallLogSetPath(std::string path);  // "" for no log (tests)
// No log at all when it would be a file in the current directory: a door
// that finds no game there leaves the directory as it was.
void CallLogKeepOutOfCurrentDirectory();
const std::string& CallLogPath();

void CallLogSetNode(int node);
void CallLogSetCaller(std::string_view name);
void CallLogSetDebug(bool on);
bool CallLogDebugOn();

// Appends one event line; nothing when there is no log.
void CallLogWrite(std::string_view event);
// From here on, lines for a log file are gathered (each stamped when it is
// made) instead of appended one by one, until CallLogFlushGathered appends
// them all in one write: the start of a call makes several lines within a
// few milliseconds, and each append costs an open, a lock and a write. Lines
// for the system log go out at once, as their header is stamped when sent.
void CallLogGather();
// Appends what was gathered in one write and ends the gathering; nothing
// when nothing was gathered. Every end of the program calls it, so no
// gathered line is lost unless the process is killed outright. Lines wait
// at most as long as the start's steps take (the entry pass's wait for the
// shared lock, bounded at kLockWaitSeconds, among them); a step that may wait
// longer (a serial port's open) calls it first.
void CallLogFlushGathered();
// Appends an event line in debug mode only, up to 1 MiB of them per call
// (then one line saying so, and no more).
void CallLogDebug(std::string_view event);

// The lines of this call that the system log (ZEVUR_LOG=syslog) did not
// take: a line is never waited on, so a logger that stops reading loses
// them. 0 for a log file.
uint64_t CallLogDroppedLines();

// Why the last append failed ("" after a good one), so that the console can
// say once that the log is not being written.
const std::string& CallLogLastFailure();

// One line of the log, without its line end:
// "2026-12-22 08:45:10 node 1 [Roy Batty] call start: ...". Control bytes of
// the event and the caller's name are shown as \xNN and code page 437 bytes
// as their UTF-8 glyphs, so that no text from a file drives the terminal of
// the sysop who reads the log. An unknown caller shows as [-].
std::string CallLogLine(const LocalDateTime& when, int node, std::string_view caller,
                        std::string_view event);
