// The program's one local console, while the call does not hold it yet.
#include "call/LocalConsole.h"

Console LocalConsole;
