// The program's one local console, reached by the rooms above the console
// while the call does not hold it yet. Temporary: once the call holds the
// console, every use here becomes the call's console and this goes.
#pragma once

#include "console/Console.h"

// Static storage, so that a path that leaves through exit() still puts its
// terminal back (the console's destructor). Tests reset it with
// `LocalConsole = Console{};`.
extern Console LocalConsole;
