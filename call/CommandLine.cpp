// DoorInit and the command line: the debug switch first (so that the log
// gets the messages of every later switch wherever it stands), then the
// drop-file path, then the other switches. The last of a repeated switch wins.
#include "call/CommandLine.h"

#include <string>

#include "call/Call.h"
#include "call/DebugLog.h"
#include "call/DoorState.h"
#include "console/Console.h"
#include "os/Process.h"
#include "text/NumberText.h"
#include "text/TextEdits.h"
#include "text/TextFormat.h"

namespace {

constexpr size_t kDropFilePathCapacity = 64;

// The upper-cased letter of a switch ("/x..." or "-x..."), or 0 for an
// argument that is no switch.
char SwitchLetter(const std::string& arg) {
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-'))
        return 0;
    return UpperCaseText(arg.substr(1, 1))[0];
}

std::string SwitchValue(const std::string& arg) {
    return arg.substr(2);
}

}  // namespace

void DoorInit(Call& call, const Settings& settings) {
    // The start values, then the switches of the command line.
    call.door = DoorStateRecord{};
    call.term = TermStateRecord{};
    ParseCommandLine(call, settings);
    call.door.SpinnerChars = kDefaultSpinnerChars;
}

void ParseCommandLine(Call& call, const Settings& settings) {
    call.door.ActualBaud = 38400;
    call.door.RipMode = false;

    const std::vector<std::string>& arguments = settings.arguments;
    for (const std::string& arg : arguments) {
        const std::string word = UpperCaseText(arg);
        if (word == "/DEBUG" || word == "-DEBUG")
            call.door.DebugMode = true;
    }

    if (call.door.DebugMode) {
        call.console.WriteLn("DEBUG MODE: All debug information will be written to DEBUG.LOG");
        AppendLineToFile("DEBUG.LOG", "");
        AppendLineToFile("DEBUG.LOG",
                         "DEBUG STARTED (" + TimeStampText(call.clock) + ") for " + ProgramPath());
    }

    for (const std::string& arg : arguments) {
        if (SwitchLetter(arg) != 'D' || UpperCaseText(arg.substr(1)) == "DEBUG")
            continue;
        call.door.DropFilePath =
            CutTo(AddTrailingBackslash(SwitchValue(arg)), kDropFilePathCapacity);
        DebugLog(call, "Path to Drop File set to " + call.door.DropFilePath);
    }

    for (const std::string& arg : arguments) {
        switch (SwitchLetter(arg)) {
            case 'L': {
                const int32_t speed = TextToLong(SwitchValue(arg));
                call.door.ActualBaud = speed;
                call.door.LockedBaud = speed;
                DebugLog(call, "Lock baudrate at " + NumToStr(call.door.ActualBaud));
                break;
            }
            case 'N':  // read with the settings, which decide the node
                break;
            case 'R':
                call.door.RipMode = true;
                DebugLog(call, "RIP Mode forced");
                break;
            default:  // G and A are accepted and change nothing; others are ignored
                break;
        }
    }
    // The /N switch's, or the node of ZEVUR_NODES the call took: one place
    // decides it (Settings).
    call.door.Node = settings.node;
}
