// DoorInit and the command line: the debug switch first (so that the log
// gets the messages of every later switch wherever it stands), then the
// drop-file path, then the other switches. The last of a repeated switch wins.
#include "call/CommandLine.h"

#include <string>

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

uint8_t NodeOf(const std::string& arg) {
    return static_cast<uint8_t>(TextToLong(SwitchValue(arg)) & 0xFF);
}

}  // namespace

uint8_t NodeOfCommandLine() {
    uint8_t node = 0;
    for (int i = 1; i <= ParamCount(); ++i) {
        const std::string arg = ParamStr(i);
        if (SwitchLetter(arg) == 'N')
            node = NodeOf(arg);
    }
    return node;
}

std::string DropPathOfCommandLine() {
    std::string path;
    for (int i = 1; i <= ParamCount(); ++i) {
        const std::string arg = ParamStr(i);
        if (SwitchLetter(arg) == 'D' && UpperCaseText(arg.substr(1)) != "DEBUG")
            path = SwitchValue(arg);
    }
    return path;
}

void DoorInit() {
    ResetDoorState();
    ParseCommandLine();
    DoorState.SpinnerChars = kDefaultSpinnerChars;
}

void ParseCommandLine() {
    DoorState.ActualBaud = 38400;
    DoorState.RipMode = false;

    const int count = ParamCount();
    for (int i = 1; i <= count; ++i) {
        const std::string word = UpperCaseText(ParamStr(i));
        if (word == "/DEBUG" || word == "-DEBUG")
            DoorState.DebugMode = true;
    }

    if (DoorState.DebugMode) {
        ConsoleWriteLn("DEBUG MODE: All debug information will be written to DEBUG.LOG");
        AppendLineToFile("DEBUG.LOG", "");
        AppendLineToFile("DEBUG.LOG",
                         "DEBUG STARTED (" + TimeStampText() + ") for " + ProgramPath());
    }

    for (int i = 1; i <= count; ++i) {
        const std::string arg = ParamStr(i);
        if (SwitchLetter(arg) != 'D' || UpperCaseText(arg.substr(1)) == "DEBUG")
            continue;
        DoorState.DropFilePath =
            CutTo(AddTrailingBackslash(SwitchValue(arg)), kDropFilePathCapacity);
        DebugLog("Path to Drop File set to " + DoorState.DropFilePath);
    }

    for (int i = 1; i <= count; ++i) {
        const std::string arg = ParamStr(i);
        switch (SwitchLetter(arg)) {
            case 'L': {
                const int32_t speed = TextToLong(SwitchValue(arg));
                DoorState.ActualBaud = speed;
                DoorState.LockedBaud = speed;
                DebugLog("Lock baudrate at " + NumToStr(DoorState.ActualBaud));
                break;
            }
            case 'N':
                DoorState.Node = NodeOf(arg);
                break;
            case 'R':
                DoorState.RipMode = true;
                DebugLog("RIP Mode forced");
                break;
            default:  // G and A are accepted and change nothing; others are ignored
                break;
        }
    }
}
