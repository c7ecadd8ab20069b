// Text from a file (a player's name, a spy's codename, a sector name...)
// as it may be shown: its colour codes stay, but no byte of it can act on a
// terminal. Control bytes (0-31 and 127) are dropped; a code introducer
// with its code character is kept whatever that character is, since the
// output path turns the pair into a colour or into nothing; an introducer
// left alone at the end is dropped, so that it cannot swallow the first
// character of the door's own text that follows the name. The codes that
// do more than colour (1 clears to the end of the line, 2 the window, 3 and
// 4 save and restore the cursor, 5 asks the terminal where its cursor is)
// are dropped with their introducer: a name must not clear another
// caller's screen, and the terminal's answer to 5 would reach the game as
// his keys.
#pragma once

#include <string>
#include <string_view>

std::string ShownText(std::string_view fileText);
