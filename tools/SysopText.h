// Texts of the sysop tools: bytes from the game's files shown as the glyphs
// they stand for, and JSON strings.
#pragma once

#include <string>
#include <string_view>

// Code page 437 bytes as UTF-8 of their glyphs, so that no byte of a file
// ever reaches the sysop's terminal as a control.
std::string ShowCp437(std::string_view bytes);

// `utf8` as a JSON string literal, quotes included.
std::string JsonString(std::string_view utf8);
