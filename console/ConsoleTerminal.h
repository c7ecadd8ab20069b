// The terminal that shows the local console: choosing it, drawing frames of
// the model on it with curses and reading its keys. Used by the console
// model only; everything here is a no-op when there is no terminal.
#pragma once

#include <string>

#include "console/ConsoleRenderer.h"

enum class ConsoleTarget { Headless, Device, StandardOutput };

struct ConsoleChoice {
    ConsoleTarget target;
    std::string path;  // the device, for ConsoleTarget::Device
};

// Which terminal is the local console. `consoleVar` is ZEVUR_CONSOLE (null
// when unset), `comIsStdio` whether some ZEVUR_COM<n> is "stdio".
ConsoleChoice ChooseConsole(const char* consoleVar, bool stdoutIsTerminal, bool comIsStdio);

// Whether an environment (NAME=value strings, null-terminated) binds some
// port to standard input/output: ZEVUR_COM<digits>=stdio.
bool AnyComPortIsStdio(char* const* environment);

// Opens the terminal that the environment names; false when headless.
bool TerminalStart();
// Opens the terminal `choice` names (a monitor draws on its own terminal).
bool TerminalStartOn(const ConsoleChoice& choice);
// Puts the terminal back as it was found; nothing when none is open.
void TerminalStop();
bool TerminalActive();
// What the terminal could not do ("TERM unset: drawn with the built-in ANSI
// description", "TERM=dumb cannot address the cursor: ..."); "" when all is
// well.
const std::string& TerminalNote();
// Descriptor of the terminal the model is drawn on; -1 when none is drawn.
int TerminalDisplayFd();

// Draws the cells that changed since the last frame, then the cursor at a
// 1-based screen position.
void TerminalDraw(const ScreenFrame& frame, int cursorColumn, int cursorRow);

// Descriptor of the keyboard, -1 when none.
int TerminalInputFd();
// Reads what the terminal has sent, without blocking, and appends the
// decoded PC keys to `keys`.
void TerminalReadKeys(std::string& keys);
// Sleeps until the terminal sends something or a begun sequence settles.
void TerminalWaitForInput();
// Milliseconds until a begun escape sequence settles; -1 when none.
int TerminalKeyTimeoutMs();
