// Asking a caller's terminal whether it reads UTF-8: with the cursor put at
// the start of its line, the terminal is sent one two-byte UTF-8 character
// and a cursor position request. A UTF-8 terminal shows one character and
// reports column 2; a terminal of single-byte characters (code page 437,
// Latin-1) shows two and reports column 3. The line is then cleared. A
// terminal that does not answer within the wait is taken to be code page
// 437. Pure: the link sends the bytes, waits and reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/CharacterSet.h"

// Cursor to column 1, "é" in UTF-8, cursor position request.
inline constexpr std::string_view kProbeRequest = "\r\xC3\xA9\033[6n";
// Back to column 1 and clear the line: nothing of the probe stays shown.
inline constexpr std::string_view kProbeErase = "\r\033[K";
// How long the door waits for the answer before the greeting.
inline constexpr int kProbeWaitMs = 1500;

// A cursor position report, ESC [ row ; column R, found in received bytes.
struct CursorReport {
    int row;
    int column;
    size_t begin;  // offset of its ESC
    size_t end;    // offset just after its R
};

// The first complete report in `bytes`; nothing when there is none (yet).
std::optional<CursorReport> FindCursorReport(std::string_view bytes);

// The character set that an answer in `column` tells: column 2 is UTF-8,
// anything else (3, or a terminal that showed nothing at all) code page 437.
CharacterSet CharacterSetForColumn(int column);

// Removes the first complete cursor position report from `data` (the late
// answer of a terminal that was too slow for the wait) and returns the new
// length; `dropped` tells whether one was found.
size_t DropCursorReport(uint8_t* data, size_t count, bool& dropped);
