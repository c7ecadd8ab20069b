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

void Put(Console& console, uint8_t attr, const char* text) {
    console.attribute = attr;
    console.Write(text);
}

void DrawSample(Console& console) {
    Put(console, 0x1F, "Zevur console probe");
    console.WriteLn("");
    Put(console, 0x0C, "\xDA\xC4\xC4\xBF");
    Put(console, 0x07, " ");
    Put(console, 0x1E, "\xDD\xDE\xDC\xDF");
    Put(console, 0x07, " ");
    Put(console, 0x8A, "\xFE");
    Put(console, 0x07, " ");
    Put(console, 0x70, "ABC");
    Put(console, 0x07, " ");
    Put(console, 0x04, "\x01\x7F");
    Put(console, 0x07, " ");
    Put(console, 0x09, "\xB3\xDB");
    console.WriteLn("");
    Put(console, 0x07, "Keys:");
    console.Refresh();
}

void KeyLoop(Console& console) {
    static const char kHex[] = "0123456789ABCDEF";
    for (;;) {
        while (console.KeyPressed()) {
            const uint8_t key = console.ReadKey();
            if (key == 'q') {
                return;
            }
            const char text[4] = {' ', kHex[key >> 4], kHex[key & 15], '\0'};
            console.Write(text);
        }
        console.Refresh();
        if (HangupSignalled() || console.InputFd() < 0) {
            return;
        }
        PollDescriptors({console.InputFd()}, {}, console.KeyTimeoutMs());
    }
}

int Run(Console& console, int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "keys";
    console.Init(std::getenv("ZEVUR_CONSOLE"), false, nullptr);
    DrawSample(console);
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
    KeyLoop(console);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    InstallSignalHandlers();
    // Static storage: the exit mode leaves through exit(), which destroys
    // only statics, and the console's end puts the terminal back.
    static Console console;
    int code = 0;
    try {
        code = Run(console, argc, argv);
    } catch (const RuntimeError& error) {
        code = error.code;
        console.attribute = 7;
        console.WriteLn("");
        console.WriteLn("Runtime error " + std::to_string(code));
    }
    console.Shutdown();
    return code;
}
