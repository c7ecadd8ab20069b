// Program entry of the door: answers --help and --version, runs the call and
// turns a run-time error into the end-of-program chain, "Runtime error N"
// and the line naming its cause on the local console (and on standard error
// when that is not the caller's link), the call log's end line and exit
// code N; any other failure (out of memory) ends the same way with the exit
// code of an internal error.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "call/Call.h"
#include "call/Comm.h"
#include "console/Console.h"
#include "link/StandardError.h"
#include "monitor/SysopView.h"
#include "node/NodeLock.h"
#include "os/CallLog.h"
#include "os/ExitChain.h"
#include "os/Files.h"
#include "os/Process.h"
#include "os/ProcessClock.h"
#include "os/SystemClock.h"
#include "spy/CallEvents.h"
#include "spy/HelpText.h"
#include "spy/Startup.h"
#include "text/ShownText.h"

namespace {

// Prints an information text on standard output; exit code 0.
int Answer(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The end lines of a failure on the local console, each on a line of its
// own, whatever the end step left on the last one.
void ShowErrorLines(Call& call, const std::string (&lines)[2]) {
    if (call.console.CursorColumn() != 1)
        call.console.WriteLn("");
    // Each line clears the rest of its row: the end step may have left a
    // longer line there ("De-initting Comm").
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        call.console.Write(line);
        if (call.console.CursorColumn() != 1)
            call.console.ClearToEol();
        call.console.WriteLn("");
    }
}

// Any other failure that reached the entry (out of memory, a fault of the
// door itself) ends as a run-time error does: the end-of-program chain puts
// the terminal and the link back, the game info file is left as the host
// game wrote it, and the cause is named on the console and in the call log.
int EndAfterInternalError(Call& call, const std::string& cause, std::string (&lines)[2]) {
    // What the caller has not taken yet is dropped (it also gives back its
    // memory): the end waits for nobody.
    CommAbandonOutput(call.comm);
    RunExitChain();
    lines[0] = "Internal error " + std::to_string(kExitInternalError);
    lines[1] = ShownText(cause);
    ShowErrorLines(call, lines);
    LogInternalErrorEnd(cause, kExitInternalError);
    return kExitInternalError;
}

// Runs the call and the end-of-program chain: the exit code, with the two
// lines of a run-time or an internal error in `errorLines`.
int RunCall(Call& call, Settings& settings, std::string (&errorLines)[2]) {
    int code = 0;
    try {
        code = RunModule(call, settings);
        RunExitChain();
        LogCallEnd(code);
    } catch (const RuntimeError& error) {
        RunExitChain();
        code = error.code;
        errorLines[0] = "Runtime error " + std::to_string(code);
        // The cause may name a file from the game info (the map): its
        // control bytes must not act on the console or the terminal.
        errorLines[1] = ShownText(error.cause);
        ShowErrorLines(call, errorLines);
        LogRuntimeErrorEnd(error);
    } catch (const std::bad_alloc&) {
        code = EndAfterInternalError(call, "out of memory", errorLines);
    } catch (const std::exception& error) {
        code = EndAfterInternalError(call, error.what(), errorLines);
    } catch (...) {
        code = EndAfterInternalError(call, "an unknown exception", errorLines);
    }
    // A call that ended during its start still has its start's lines
    // gathered (os/CallLog.h): they go out with its end line.
    CallLogFlushGathered();
    return code;
}

// After the call: the warnings of file steps that went on, the sysop's
// view let go, and what must be read on standard error once the
// terminal is back.
void EndProgram(Call& call, const Settings& settings, const std::string (&errorLines)[2]) {
    // What went on although a file step failed, on lines of their own.
    const std::vector<std::string> warnings = TakeFileWarnings();
    if (!warnings.empty() && call.console.CursorColumn() != 1)
        call.console.WriteLn("");
    for (const std::string& line : warnings) call.console.WriteLn(ShownText(line));
    const bool toStandardError =
        StandardErrorTakesDiagnostics(call.console.DisplayFd(), settings.standardErrorIsLink);
    SysopViewShutdown(call.console, call.monitors);
    // After the terminal is back as it was, so that the lines stay readable.
    for (const std::string& line : errorLines)
        if (toStandardError && !line.empty())
            WriteToStandardError(line);
    for (const std::string& line : warnings)
        if (toStandardError)
            WriteToStandardError(ShownText(line));
}

}  // namespace

int main(int argc, char** argv) {
    switch (InfoRequestOf(argc, argv)) {
        case InfoRequest::Help:
            return Answer(HelpText());
        case InfoRequest::Version:
            return Answer(VersionText());
        case InfoRequest::None:
            break;
    }
    SetProgramArguments(argc, argv);
    // Every setting is read here, once; the rest of the door is handed them.
    Settings settings =
        ReadSettings(std::vector<std::string>(argv + 1, argv + argc), ProcessEnvironment());
    CallLogInit(OptionalText(settings.log));
    // The call's state lives here, below everything that ends the program:
    // the end-of-program chain, which may still write to the caller, has run
    // by the time it goes. Every end returns here (an ending signal unwinds
    // to this frame; nothing calls exit()), so the console's end puts the
    // terminal back whichever way the call ends.
    SystemClock clock;
    // The file operations' waits and the call log, which have no call to
    // hand, run on the call's clock too.
    const ProcessClockScope processClock(clock);
    Call call(clock);
    std::string errorLines[2];
    const int code = RunCall(call, settings, errorLines);
    EndProgram(call, settings, errorLines);
    return code;
}
