// A caller's character set, as the sysop names it per port: the door's
// texts are code page 437; a port set to utf8 gets them as UTF-8 and types
// UTF-8, and auto asks the caller's terminal which of the two it is.
#pragma once

#include <optional>
#include <string_view>

enum class CharacterSet { Cp437, Utf8, Auto };

// "cp437", "utf8" (or "utf-8") and "auto", in any case; nothing for any
// other value.
std::optional<CharacterSet> ParseCharacterSet(std::string_view value);
// "cp437", "utf8" or "auto".
std::string_view CharacterSetName(CharacterSet set);
