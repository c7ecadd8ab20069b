// Code page 437 text for a UTF-8 terminal: every byte from 0x80 up becomes
// the UTF-8 form of the glyph the PC screen shows for it (the console's own
// table); bytes below 0x80 (ASCII, control bytes, ANSI sequences) are
// unchanged. No C1 control and no byte 0xFF can result. Also the one UTF-8
// encoder of a single character, for the log, the tools and the tests that
// show glyphs of the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the UTF-8 form of character `u` (one to four bytes) to `out`.
void AppendUtf8(char32_t u, std::string& out);

// Appends the UTF-8 form of `count` code page 437 bytes to `out`.
void AppendCp437AsUtf8(const uint8_t* data, size_t count, std::string& out);
