// Draws a line of code page 437 glyphs in several attributes on the local
// console, then shows the PC key bytes of every key it gets, in hex, until
// 'q'. Run by the console's terminal tests inside tmux.
//   console_probe keys [pidfile]  the key loop; SIGTERM ends it normally
//   console_probe error           ends through a run-time error (code 2)
//   console_probe exit            leaves through exit(3) without shutting down
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/Console.h"
#include "os/Clock.h"
#include "os/Files.h"
#include "os/Signals.h"

namespace {

void Put(uint8_t attr, const char* text) {
    CurrentAttribute = attr;
    ConsoleWrite(text);
}

void DrawSample() {
    Put(0x1F, "Zevur console probe");
    ConsoleWriteLn("");
    Put(0x0C, "\xDA\xC4\xC4\xBF");
    Put(0x07, " ");
    Put(0x1E, "\xDD\xDE\xDC\xDF");
    Put(0x07, " ");
    Put(0x8A, "\xFE");
    Put(0x07, " ");
    Put(0x70, "ABC");
    Put(0x07, " ");
    Put(0x04, "\x01\x7F");
    Put(0x07, " ");
    Put(0x09, "\xB3\xDB");
    ConsoleWriteLn("");
    Put(0x07, "Keys:");
    ConsoleRefresh();
}

void KeyLoop() {
    static const char kHex[] = "0123456789ABCDEF";
    for (;;) {
        while (ConsoleKeyPressed()) {
            const uint8_t key = ConsoleReadKey();
            if (key == 'q') {
                return;
            }
            const char text[4] = {' ', kHex[key >> 4], kHex[key & 15], '\0'};
            ConsoleWrite(text);
        }
        ConsoleRefresh();
        if (HangupSignalled() || ConsoleInputFd() < 0) {
            return;
        }
        ClockWaitReadable({ConsoleInputFd()}, ConsoleKeyTimeoutMs());
    }
}

int Run(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "keys";
    ConsoleInit();
    DrawSample();
    if (std::strcmp(mode, "error") == 0) {
        RaiseRuntimeError(kErrorFileNotFound);
    }
    if (std::strcmp(mode, "exit") == 0) {
        std::exit(3);
    }
    if (argc > 2) {
        if (FILE* f = std::fopen(argv[2], "w")) {
            std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
            std::fclose(f);
        }
    }
    KeyLoop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    InstallSignalHandlers();
    int code = 0;
    try {
        code = Run(argc, argv);
    } catch (const RuntimeError& error) {
        code = error.code;
        CurrentAttribute = 7;
        ConsoleWriteLn("");
        ConsoleWriteLn("Runtime error " + std::to_string(code));
    }
    ConsoleShutdown();
    return code;
}
