// Program entry of the door: runs the call and turns a run-time error into
// the end-of-program chain, "Runtime error N" on the local console and exit
// code N.
#include <cstdio>
#include <string>

#include "platform/ExitChain.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/console/Console.h"
#include "spy/Startup.h"

int main(int argc, char** argv) {
    SetProgramArguments(argc, argv);
    int code = 0;
    try {
        code = RunModule();
        RunExitChain();
    } catch (const RuntimeError& error) {
        RunExitChain();
        code = error.code;
        std::string line = "Runtime error " + std::to_string(code);
        ConsoleWriteLn(line);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    ConsoleShutdown();
    return code;
}
