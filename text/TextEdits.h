// Small edits of a text: upper case, spaces removed, a directory name with
// its trailing backslash.
#pragma once

#include <string>
#include <string_view>

std::string UpperCaseText(std::string_view text);
std::string RemoveSpaces(std::string_view text);
std::string AddTrailingBackslash(std::string_view path);
