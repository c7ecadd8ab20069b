// The program's spine: runs every subsystem's initialisation, the module's
// start-up with its report on the local console (game data, spy records, the
// caller and his port), the command menu, and the normal end that writes the
// game info file back. ModuleExit is the module's step of the
// end-of-program chain and runs at every end, a run-time error included.
#include "spy/Startup.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "call/Comm.h"
#include "call/CommSend.h"
#include "call/CommandLine.h"
#include "call/DebugLog.h"
#include "call/DoorState.h"
#include "call/MonitorOffer.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "console/DisplayAdapter.h"
#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "gamedata/Map.h"
#include "link/BusyLine.h"
#include "link/Link.h"
#include "link/PortBinding.h"
#include "link/StandardError.h"
#include "monitor/SysopView.h"
#include "node/DropFile.h"
#include "node/NodeLock.h"
#include "node/NodeSet.h"
#include "node/SettingNames.h"
#include "node/SharedDirectory.h"
#include "os/CallLog.h"
#include "os/ExitChain.h"
#include "os/FileLock.h"
#include "os/Files.h"
#include "os/Process.h"
#include "os/Random.h"
#include "spy/CallEvents.h"
#include "spy/Commands.h"
#include "spy/SpyRecords.h"
#include "spy/StatusPages.h"
#include "text/ShownText.h"
#include "text/TextFormat.h"

namespace {

// The handler that was first in the chain before ModuleExit joined it (the
// comm driver's CommEndHook). ModuleExit does not call it itself: the chain
// runs every handler registered before ModuleExit right after it, newest
// first, so the hand-over happens exactly once at every end of the program.
ExitHandler PreviousExitHandler = nullptr;

constexpr int kStatusTop = 24;
constexpr int kStatusBottom = 25;
constexpr int kTextBottom = 23;

// Rows 24-25 cleared, the window back to the whole screen, cursor at 1,22.
void ClearStatusRowsAndHome() {
    ConsoleSetWindow(1, kStatusTop, kScreenColumns, kStatusBottom);
    ConsoleClearWindow();
    ConsoleSetWindow(1, 1, kScreenColumns, kScreenRows);
    ConsoleGotoXY(1, 22);
}

void SetRemoteDuties(bool off) {
    TermState.RemoteOff = off;
    TermState.RemoteTextOff = off;
    TermState.CarrierCheckOff = off;
}

// A port bound to stdio or an inherited descriptor belongs to the BBS, as a
// resident driver's port did; only then is the "FOSSIL" line shown.
bool ResidentLink(int port) {
    LinkKind kind = LinkKindForPort(port);
    return kind == LinkKind::Stdio || kind == LinkKind::Descriptor;
}

// The caller's character set, in the debug log always and on the console
// when the sysop has named one for the port (the default report stays as
// it always was).
void ReportCharacterSet(uint8_t port) {
    const std::string report = LinkCharacterSetReport();
    DebugLog("COM" + NumToStr(port) + " character set: " + report);
    if (LinkCharacterSetNamed())
        ConsoleWriteLn(" \376\376\376 Charset    : " + report);
}

// The report lines of the port and its opening (all on the local console).
// Returns whether the port opened.
bool OpenCallerPort() {
    const uint8_t port = DoorState.ComPort;
    const std::string com = "COM" + NumToStr(port) + ":";
    if (ResidentLink(port)) {
        ConsoleWriteLn(" \376\376\376 Using FOSSIL Driver on " + com);
    } else {
        ComPortEntry entry{0, 0};
        if (port >= 1 && port <= ComPortTable.size())
            entry = ComPortTable[port - 1];
        ConsoleWriteLn(" \376\376\376 Using Internal Comm Driver");
        ConsoleWriteLn(" \376\376\376 Parameters: " + com + "  Port " + HexWord(entry.base) +
                       "  IRQ " + NumToStr(entry.irq));
        // The classic address and IRQ name the COM port; what the port is on
        // this machine, and how it was chosen, follows on a line of its own.
        const PortBinding binding = PortBindingOf(port);
        ConsoleWriteLn(" \376\376\376 Device     : " +
                       (binding.isDefault
                            ? binding.device + " (default, " + binding.variable + " unset)"
                            : binding.value + " (" + binding.variable + ")"));
    }
    ConsoleWriteLn(" \376\376\376 Locked Baud: " + NumToStr(DoorState.LockedBaud) + " bps");
    ConsoleWriteLn(" \376\376\376 Actual Baud: " + NumToStr(DoorState.ActualBaud) + " bps");

    int32_t speed = DoorState.ActualBaud;
    if (DoorState.LockedBaud == 0) {
        ConsoleWrite(" \376\376\376 FloatInit  : ");
    } else {
        ConsoleWrite(" \376\376\376 LockInit   : ");
        speed = DoorState.LockedBaud;
    }
    // The sysop sees the label while the port opens (a serial open may wait).
    SysopViewRefresh();
    const bool opened = CommOpen(speed, port);
    ConsoleWriteLn(opened ? "OK" : "FAILED!");
    if (opened) {
        ReportCharacterSet(port);
        CallLogWrite("call start: " + com + " " + LinkDescription() + ", " + NumToStr(speed) +
                     " bps, character set " + LinkCharacterSetReport());
    } else {
        // The cause on a line of its own; the call then ends (no carrier).
        const std::string& failure = CommOpenFailure();
        ConsoleWriteLn(failure);
        if (StandardErrorTakesDiagnostics(ConsoleDisplayFd()))
            WriteToStandardError(failure);
        CallLogWrite("call start: " + com + " did not open: " + failure);
        CallLogNoteEnd("port did not open");
    }
    return opened;
}

// A line on the console and on standard error (unless that may be the
// caller's link).
void TellSysop(const std::string& line) {
    ConsoleWriteLn(line);
    if (StandardErrorTakesDiagnostics(ConsoleDisplayFd()))
        WriteToStandardError(line);
}

// The line for the sysop and in the call log of a door that ends before its
// call.
void RefuseCall(const std::string& line, int exitCode) {
    TellSysop(line);
    CallLogWrite("refused: " + line + ", exit " + NumToStr(exitCode));
}

// Settings that no start can run with end the door before it opens any
// file: each on a line of its own for the sysop, all in one line of the
// call log. Returns the exit code, or 0 when the settings can be used.
int RefuseWrongSettings() {
    const std::vector<std::string> wrong = SettingsThatStopTheStart(ProcessEnvironment());
    if (wrong.empty())
        return 0;
    std::string all;
    for (const std::string& setting : wrong) {
        const std::string shown = ShownText(setting);
        TellSysop(shown);
        all += (all.empty() ? "" : "; ") + shown;
    }
    TellSysop("The door ends: correct the setting and start it again");
    CallLogSetNode(NodeOfCommandLine());
    CallLogWrite("refused: " + all + ", exit " + NumToStr(kExitBadSetting));
    return kExitBadSetting;
}

// A door started where no game is (a wrong working directory, or --help
// given to a door that takes no such option) ends with the run-time error of
// the first file it would miss, and leaves the directory as it found it:
// no node lock, and no call log there.
void RequireGameHere() {
    for (const char* pattern : {"ALLIES.DAT", "PLANETS.KR", "USERS.KR", "KR-INFO.*"})
        if (!FindFiles(pattern, 0).empty())
            return;
    CallLogKeepOutOfCurrentDirectory();
    RaiseRuntimeError(kErrorFileNotFound,
                      "no game in " + CurrentDirectoryName() +
                          ": none of the host game's files (ALLIES.DAT, PLANETS.KR, USERS.KR, "
                          "KR-INFO.<node>) is there");
}

// A start cut short by a signal while it took the node: the call ends before
// it began, a normal end (exit 0) that touches nothing.
constexpr int kEndedBeforeStart = -1;

void EndBeforeStart(int node) {
    const std::string line = "Node " + NumToStr(node) +
                             ": taking the node was interrupted; this door ends and touches "
                             "nothing";
    TellSysop(line);
    CallLogNoteEnd("interrupted while taking the node");
}

// What a caller who finds his node (or every node of the set) in use reads
// before the door hangs up on him.
constexpr const char* kBusyLine = "\r\nAll nodes are busy. Please call again later.\r\n";

// The node ZEVUR_NODES gave this call (-1: /N gives it), and the nodes of
// the set found in use before it, for the call log.
int NodeOfSet = -1;
std::string NodesInUse;

// With ZEVUR_NODES the call takes the first node of the set whose lock is
// free. When every one is in use the caller gets one line, and the door ends
// touching nothing. Returns 0, the exit code of a door that must end, or
// kEndedBeforeStart.
int TakeNodeOfSet(const char* setting) {
    const std::string shown = ShownText(setting);
    const std::optional<std::vector<int>> nodes = ParseNodeSet(setting);
    if (!nodes) {
        CallLogSetNode(NodeOfCommandLine());
        RefuseCall("ZEVUR_NODES=" + shown +
                       " is not a set of nodes (for example 1-4 or 1,3,5-8): the door ends",
                   kExitBadSetting);
        return kExitBadSetting;
    }
    std::string inUse;
    for (int node : *nodes) {
        const NodeLockOutcome lock = NodeLockTake(node);
        if (lock.result == NodeLockResult::Failed)
            RaiseFileError(lock.error, "lock", NodeLockFileName(node));
        if (lock.result == NodeLockResult::Interrupted) {
            CallLogSetNode(node);
            EndBeforeStart(node);
            return kEndedBeforeStart;
        }
        if (lock.result == NodeLockResult::Held) {
            NodeOfSet = node;
            NodesInUse = inUse;
            return 0;
        }
        inUse += (inUse.empty() ? "" : ", ") + NumToStr(node);
        if (lock.holder > 0)
            inUse += " by pid " + NumToStr(lock.holder);
    }
    SendBusyLine(kBusyLine);
    CallLogSetNode(nodes->front());
    RefuseCall("All nodes of ZEVUR_NODES=" + shown + " are in use (" + inUse +
                   "): the caller was told, and this door ends and touches nothing",
               kExitNodeInUse);
    return kExitNodeInUse;
}

// ZEVUR_COM<n>=door32: the port is the link that the BBS's DOOR32.SYS in the
// /D path names: its serial line or telnet socket, an open descriptor, or
// (comm type 0) no port at all, the caller being at the local console. A
// drop file that is missing or malformed leaves the port refused with the
// reason, so that it does not open and says why.
struct DropFileLink {
    std::string reportLine;  // for the console; "" when the port takes no drop file
    bool localCall = false;  // comm type 0: the port is 0 from now on
    std::string path;        // the file read
};

DropFileLink TakeLinkFromDropFile() {
    const uint8_t port = DoorState.ComPort;
    if (port == 0 || !PortBindsDropFile(port))
        return {};
    const Door32File file = ReadDoor32File(DropPathOfCommandLine());
    const std::string origin = "ZEVUR_COM" + NumToStr(port) + "=" + kDropFileBinding;
    if (!file.link.ok) {
        PortBinding refused = ParsePortBinding(port, kDropFileBinding);
        refused.error = ShownText(file.link.error);
        refused.origin = origin;
        SetPortBinding(port, refused);
        CallLogWrite("drop file: " + refused.error);
        return {};
    }
    const std::string where = Door32LinkText(file.link) + " (" + ShownText(file.path) + ")";
    CallLogWrite("drop file: " + where);
    const bool local = file.link.type == Door32CommType::Local;
    if (local) {
        DoorState.ComPort = 0;
    } else {
        PortBinding link = ParsePortBinding(port, ("fd:" + NumToStr(file.link.handle)).c_str());
        link.origin = origin + ", " + ShownText(file.path);
        SetPortBinding(port, link);
    }
    return {" \376\376\376 DOOR32.SYS : " + where, local, file.path};
}

// One call per node: the node's lock is taken before anything is read or
// written. A door started for a node whose call still runs says so and ends;
// one whose start is cut short by a signal ends normally, touching nothing.
enum class NodeTaken { Yes, InUse, Interrupted };

NodeTaken TakeNode() {
    const uint8_t node = NodeOfCommandLine();
    const NodeLockOutcome lock = NodeLockTake(node);
    if (lock.result == NodeLockResult::Failed)
        RaiseFileError(lock.error, "lock", NodeLockFileName(node));
    if (lock.result == NodeLockResult::Held)
        return NodeTaken::Yes;
    CallLogSetNode(node);
    if (lock.result == NodeLockResult::Interrupted) {
        EndBeforeStart(node);
        return NodeTaken::Interrupted;
    }
    SendBusyLine(kBusyLine);
    std::string line = "Node " + NumToStr(node) + " is in use";
    if (lock.holder > 0)
        line += " by pid " + NumToStr(lock.holder);
    line += ": another door runs its call; this one ends and touches nothing";
    RefuseCall(line, kExitNodeInUse);
    return NodeTaken::InUse;
}

// What the game directory is on, in the call log and the debug log; a
// directory whose locks cannot keep nodes apart ends the program before any
// shared file is read. The warning, if any, waits for the console's report.
std::string CheckGameDirectory() {
    const SharedDirectoryVerdict verdict = JudgeGameDirectory();
    CallLogWrite(verdict.logLine);
    DebugLog(verdict.logLine);
    if (!verdict.refusal.empty())
        RaiseRuntimeError(kErrorNoSharedLocks, verdict.refusal);
    SetSharedLockChecks(verdict.checkLocks);
    return verdict.warning;
}

// Variables that look like settings but are never read, and what the
// console terminal could not do.
void ReportSettingWarnings(const std::string& directoryWarning) {
    if (!directoryWarning.empty()) {
        ConsoleWriteLn(directoryWarning);
        CallLogWrite(directoryWarning);
    }
    for (const MisspelledSetting& setting : MisspelledSettings(ProcessEnvironment())) {
        const std::string warning = "Warning: " + MisspelledSettingWarning(setting);
        ConsoleWriteLn(warning);
        CallLogWrite(warning);
    }
    if (!ConsoleNote().empty())
        CallLogWrite("console: " + ConsoleNote());
}

// A log that cannot be written never stops the call, but the sysop learns
// it once, at the start, instead of finding an empty log after the day.
void ReportCallLogFailure() {
    if (CallLogLastFailure().empty())
        return;
    const std::string warning = "Warning: the call log is not written: " + CallLogLastFailure();
    ConsoleWriteLn(warning);
    if (StandardErrorTakesDiagnostics(ConsoleDisplayFd()))
        WriteToStandardError(warning);
}

// A ZEVUR_COM<n> for a port the game info does not name is never used: the
// sysop who set it meant a caller to come in there, so he is told. Returns
// whether there was one.
bool ReportUnusedBindings(uint8_t node, uint8_t port) {
    bool any = false;
    for (int bound : BoundPorts(ProcessEnvironment())) {
        if (bound == port)
            continue;
        any = true;
        const std::string variable = "ZEVUR_COM" + NumToStr(bound);
        const std::string named = port == 0 ? std::string("no port (COM 0, the local console only)")
                                            : "COM" + NumToStr(port);
        const std::string warning = "Warning: " + variable + " is set, but KR-INFO." +
                                    NumToStr(node) + " names " + named + ": " + variable +
                                    " is not used";
        ConsoleWriteLn(warning);
        if (StandardErrorTakesDiagnostics(ConsoleDisplayFd()))
            WriteToStandardError(warning);
        CallLogWrite(warning);
    }
    return any;
}

// A call on the local console alone, with no terminal for it: a monitor may
// still play it, unless there is no monitor socket or the sysop plainly
// meant a caller on a port (whose caller would see nothing for the whole
// inactivity limit). Says why when nobody can play.
// `why` says what made the call a local one.
bool NobodyToPlay(const std::string& why, bool monitored, bool unusedBinding) {
    if (ConsoleDisplayFd() >= 0 || (monitored && !unusedBinding))
        return false;
    TellSysop("Nobody can play: " + why + " and the local console has no terminal" +
              (monitored ? "" : " and no monitor socket") + "; the call ends");
    CallLogNoteEnd("nobody to play");
    return true;
}

// A caller's port that did not open leaves the call to the sysop at the
// local console; with no terminal there nobody can play it (a monitor only
// watches a call that has a caller), and the door ends so that the BBS or
// the unit sees the failure. The cause is already on its own line.
bool PortFailureEndsCall() {
    if (ConsoleDisplayFd() >= 0)
        return false;
    TellSysop("Nobody can play: COM" + NumToStr(DoorState.ComPort) +
              " did not open and the local console has no terminal; the call ends");
    return true;
}

}  // namespace

void ModuleExit() {
    CurrentAttribute = 7;
    ConsoleWrite(" ");
    if (PortOpen) {
        ConsoleWriteLn("De-initting Comm");
        CommFlush();
        CommClose();
        ClearStatusRowsAndHome();
    }
    // The handlers registered before this one (PreviousExitHandler, the comm
    // driver's hook among them) run next: the chain calls them after us.
}

// Exempt from the size checks until its steps move into the call's own
// object; ZEVUR_NODES is set whenever NodeOfSet is (read again below).
// NOLINTBEGIN(readability-function-*,clang-analyzer-core.NonNull*)
int RunModule() {
    // Every subsystem's own initialisation, in the order the module relies
    // on: console, display adapter, comm driver (registers CommEndHook and
    // installs the hang-up signals), door core (defaults and switches, which
    // give the node), game data (the alliance table).
    ConsoleInit();
    DetectDisplayAdapter();
    CommInit();
    if (const int refused = RefuseWrongSettings())
        return refused;
    RequireGameHere();
    if (const char* nodes = std::getenv("ZEVUR_NODES")) {
        if (const int refused = TakeNodeOfSet(nodes))
            return refused == kEndedBeforeStart ? 0 : refused;
    } else {
        switch (TakeNode()) {
            case NodeTaken::Yes:
                break;
            case NodeTaken::InUse:
                return kExitNodeInUse;
            case NodeTaken::Interrupted:
                return 0;
        }
    }
    DoorInit();
    if (NodeOfSet >= 0)
        DoorState.Node = static_cast<uint8_t>(NodeOfSet);
    CallLogSetNode(DoorState.Node);
    if (NodeOfSet >= 0)
        CallLogWrite("node " + NumToStr(DoorState.Node) +
                     " of ZEVUR_NODES=" + ShownText(std::getenv("ZEVUR_NODES")) +
                     (NodesInUse.empty() ? "" : " (in use: " + NodesInUse + ")"));
    CallLogSetDebug(DoorState.DebugMode);
    const std::string directoryWarning = CheckGameDirectory();
    LoadAlliances();

    PreviousExitHandler = CurrentExitHandler();
    RegisterExitHandler(ModuleExit);
    Randomize();

    const uint8_t node = DoorState.Node;
    ConsoleWriteLn("Initializing Variables...");
    ReadGameInfo(node);
    LoadMap();
    // A host file the call could not read ends it here, before the entry
    // pass or the caller writes anything.
    PlanetTable planets;
    CheckHostFiles(planets);
    try {
        UpdateSpiesOnEntry(planets);
    } catch (const LockWaitEnded&) {
        // Hung up while waiting for the shared lock: the pass is left to the
        // next visit, and the key wait ends the call normally.
    }
    ConsoleSetWindow(1, 1, kScreenColumns, kScreenRows);
    ConsoleClearWindow();
    ConsoleSetWindow(1, 1, kScreenColumns, kTextBottom);
    ConsoleClearWindow();

    DoorState.UserName = CutTo(GameInfo.UserName, 36);
    DoorState.ComPort = GameInfo.ComPort;
    DoorState.ActualBaud = GameInfo.ActualBaud;
    DoorState.LockedBaud = GameInfo.LockedBaud;
    CallLogSetCaller(DoorState.UserName);
    ReportSettingWarnings(directoryWarning);

    if (DoorState.UserName.empty()) {
        // No caller named: the host game wrote no usable game info. The file
        // is left as it is and the program ends with its own exit code.
        SetRemoteDuties(true);
        DoorWriteLn("\r\n~GKR-INFO." + NumToStr(node) + " not found - Exiting...");
        return kExitInfoNotFound;
    }

    ConsoleWriteLn(" \376\376\376 Successfully loaded KR-INFO." + NumToStr(node));
    SetRemoteDuties(false);
    PortIndex = static_cast<uint8_t>(DoorState.ComPort - 1);
    if (DoorState.UserName.back() == ' ')
        DoorState.UserName.pop_back();

    const bool unusedBinding = ReportUnusedBindings(node, DoorState.ComPort);
    const DropFileLink dropFile = TakeLinkFromDropFile();
    const bool monitored = OfferConsoleToMonitors();
    CurrentAttribute = 9;
    if (!dropFile.reportLine.empty())
        ConsoleWriteLn(dropFile.reportLine);
    if (DoorState.ComPort == 0) {
        ConsoleWriteLn("\r\n \376\376\376 Using local console only ");
        DoorState.ComPort = 0;
        SetRemoteDuties(true);
        PortIndex = 0;
        CallLogWrite("call start: local console only");
        const std::string why = dropFile.localCall
                                    ? ShownText(dropFile.path) + " names a local call (comm type 0)"
                                    : "KR-INFO." + NumToStr(node) + " names no port (COM 0)";
        if (NobodyToPlay(why, monitored, unusedBinding))
            return kExitNobodyToPlay;
    } else if (!OpenCallerPort() && PortFailureEndsCall()) {
        return kExitNobodyToPlay;
    }
    ReportCallLogFailure();

    DoorState.InactivityMinutes = 5;
    FillStatusPages();

    try {
        CommandMenu();
    } catch (const LockWaitEnded&) {
        // Hung up while a command waited for the shared lock: that command's
        // change is not made; the normal end follows.
    }

    ClearStatusRowsAndHome();
    WriteGameInfo(node);
    return 0;
}
// NOLINTEND(readability-function-*,clang-analyzer-core.NonNull*)
