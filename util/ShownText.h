// Text from a file (a player's name, a spy's codename, a sector name...)
// as it may be shown: its colour codes stay, but no byte of it can act on a
// terminal. Control bytes (0-31 and 127) are dropped; a code introducer
// with its code character is kept whatever that character is, since the
// output path turns the pair into a colour or into nothing; an introducer
// left alone at the end is dropped, so that it cannot swallow the first
// character of the door's own text that follows the name.
#pragma once

#include <string>
#include <string_view>

std::string ShownText(std::string_view fileText);
