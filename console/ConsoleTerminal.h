// The terminal that shows the local console: choosing it, drawing frames of
// the model on it with curses and reading its keys. Held by the console
// model, and by a monitor for its own terminal; everything here is a no-op
// when no terminal is open.
#pragma once

#include <memory>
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

// One terminal, open or not. The terminal is put back as it was found when
// it is stopped, when the object is destroyed and when another is moved
// over it. Curses draws on one terminal at a time: open one at a time.
class ConsoleTerminal {
  public:
    ConsoleTerminal();
    ~ConsoleTerminal();
    ConsoleTerminal(const ConsoleTerminal&) = delete;
    ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;
    ConsoleTerminal(ConsoleTerminal&& other) noexcept;
    ConsoleTerminal& operator=(ConsoleTerminal&& other) noexcept;

    // Opens the terminal that ZEVUR_CONSOLE's value (`consoleSetting`, null
    // when unset) names; `comIsStdio`: some ZEVUR_COM<n> is "stdio". False
    // when headless.
    bool Start(const char* consoleSetting, bool comIsStdio);
    // Opens the terminal `choice` names (a monitor draws on its own terminal).
    bool StartOn(const ConsoleChoice& choice);
    // Puts the terminal back as it was found; nothing when none is open.
    void Stop();
    bool Active() const;
    // What the terminal could not do ("TERM unset: drawn with the built-in
    // ANSI description", "TERM=dumb cannot address the cursor: ..."); ""
    // when all is well.
    std::string Note() const;
    // Descriptor of the terminal the model is drawn on; -1 when none is drawn.
    int DisplayFd() const;

    // Draws the cells that changed since the last frame, then the cursor at
    // a 1-based screen position.
    void Draw(const ScreenFrame& frame, int cursorColumn, int cursorRow);

    // Descriptor of the keyboard, -1 when none.
    int InputFd() const;
    // Reads what the terminal has sent, without blocking, and appends the
    // decoded PC keys to `keys`.
    void ReadKeys(std::string& keys);
    // Sleeps until the terminal sends something or a begun sequence settles.
    void WaitForInput();
    // Milliseconds until a begun escape sequence settles; -1 when none.
    int KeyTimeoutMs() const;

    struct State;  // the open terminal's curses screen, modes and keys

  private:
    // Null only in a terminal moved from, which is closed and opens anew.
    std::unique_ptr<State> state_;
};
