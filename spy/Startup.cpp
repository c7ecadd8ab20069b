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

#include "call/Call.h"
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
#include "node/CallerAddress.h"
#include "node/DropFile.h"
#include "node/NodeLock.h"
#include "node/NodeSet.h"
#include "node/SettingNames.h"
#include "node/SharedDirectory.h"
#include "os/CallLog.h"
#include "os/Clock.h"
#include "os/ExitChain.h"
#include "os/FileLock.h"
#include "os/Files.h"
#include "os/Process.h"
#include "os/Random.h"
#include "spy/CallEvents.h"
#include "spy/Commands.h"
#include "spy/Game.h"
#include "spy/SpyRecords.h"
#include "spy/StatusPages.h"
#include "text/ShownText.h"
#include "text/TextFormat.h"

namespace {

constexpr int kStatusTop = 24;
constexpr int kStatusBottom = 25;
constexpr int kTextBottom = 23;

// Rows 24-25 cleared, the window back to the whole screen, cursor at 1,22.
void ClearStatusRowsAndHome(Call& call) {
    call.console.SetWindow(1, kStatusTop, kScreenColumns, kStatusBottom);
    call.console.ClearWindow();
    call.console.SetWindow(1, 1, kScreenColumns, kScreenRows);
    call.console.GotoXY(1, 22);
}

void SetRemoteDuties(Call& call, bool off) {
    call.term.RemoteOff = off;
    call.term.RemoteTextOff = off;
    call.term.CarrierCheckOff = off;
}

// A port bound to stdio or an inherited descriptor belongs to the BBS, as a
// resident driver's port did; only then is the "FOSSIL" line shown.
bool ResidentLink(const PortBinding& binding) {
    const LinkKind kind = LinkKindOf(binding);
    return kind == LinkKind::Stdio || kind == LinkKind::Descriptor;
}

// The caller's character set, in the debug log always and on the console
// when the sysop has named one for the port (the default report stays as
// it always was).
void ReportCharacterSet(Call& call, uint8_t port) {
    const std::string report = call.comm.link.CharsetReport();
    DebugLog(call, "COM" + NumToStr(port) + " character set: " + report);
    if (call.comm.link.CharsetNamed())
        call.console.WriteLn(" \376\376\376 Charset    : " + report);
}

// A line on the console and on standard error (unless that may be the
// caller's link).
void TellSysop(Call& call, const Settings& settings, const std::string& line) {
    call.console.WriteLn(line);
    if (StandardErrorTakesDiagnostics(call.console.DisplayFd(), settings.standardErrorIsLink))
        WriteToStandardError(line);
}

// The report lines of the port and its opening (all on the local console).
// Returns whether the port opened.
bool OpenCallerPort(Call& call, const Settings& settings, const PortBinding& binding) {
    const uint8_t port = call.door.ComPort;
    const std::string com = "COM" + NumToStr(port) + ":";
    if (ResidentLink(binding)) {
        call.console.WriteLn(" \376\376\376 Using FOSSIL Driver on " + com);
    } else {
        ComPortEntry entry{0, 0};
        if (port >= 1 && port <= ComPortTable.size())
            entry = ComPortTable[port - 1];
        call.console.WriteLn(" \376\376\376 Using Internal Comm Driver");
        call.console.WriteLn(" \376\376\376 Parameters: " + com + "  Port " + HexWord(entry.base) +
                             "  IRQ " + NumToStr(entry.irq));
        // The classic address and IRQ name the COM port; what the port is on
        // this machine, and how it was chosen, follows on a line of its own.
        call.console.WriteLn(" \376\376\376 Device     : " +
                             (binding.isDefault
                                  ? binding.device + " (default, " + binding.variable + " unset)"
                                  : binding.value + " (" + binding.variable + ")"));
    }
    call.console.WriteLn(" \376\376\376 Locked Baud: " + NumToStr(call.door.LockedBaud) + " bps");
    call.console.WriteLn(" \376\376\376 Actual Baud: " + NumToStr(call.door.ActualBaud) + " bps");

    int32_t speed = call.door.ActualBaud;
    if (call.door.LockedBaud == 0) {
        call.console.Write(" \376\376\376 FloatInit  : ");
    } else {
        call.console.Write(" \376\376\376 LockInit   : ");
        speed = call.door.LockedBaud;
    }
    // The sysop sees the label while the port opens (a serial open may wait).
    SysopViewRefresh(call.console, call.monitors);
    // A serial port's open may wait for the device: the start's lines are
    // in the log by then.
    if (!ResidentLink(binding))
        CallLogFlushGathered();
    const bool opened = CommOpen(call.comm, speed, binding);
    call.console.WriteLn(opened ? "OK" : "FAILED!");
    if (opened) {
        ReportCharacterSet(call, port);
        const std::string from =
            CallerAddress(settings.remoteAddr, settings.remotePort, settings.sshClient);
        CallLogWrite("call start: " + com + " " + call.comm.link.Description() + ", " +
                     NumToStr(speed) + " bps, character set " + call.comm.link.CharsetReport() +
                     (from.empty() ? "" : ", from " + from));
    } else {
        // The cause on a line of its own; the call then ends (no carrier).
        const std::string& failure = CommOpenFailure(call.comm);
        TellSysop(call, settings, failure);
        CallLogWrite("call start: " + com + " did not open: " + failure);
        CallLogNoteEnd("port did not open");
    }
    return opened;
}

// The line for the sysop and in the call log of a door that ends before its
// call.
void RefuseCall(Call& call, const Settings& settings, const std::string& line, int exitCode) {
    TellSysop(call, settings, line);
    CallLogWrite("refused: " + line + ", exit " + NumToStr(exitCode));
}

// Settings that no start can run with end the door before it opens any
// file: each on a line of its own for the sysop, all in one line of the
// call log. Returns the exit code, or 0 when the settings can be used.
int RefuseWrongSettings(Call& call, const Settings& settings) {
    const std::vector<std::string>& wrong = settings.stops;
    if (wrong.empty())
        return 0;
    std::string all;
    for (const std::string& setting : wrong) {
        const std::string shown = ShownText(setting);
        TellSysop(call, settings, shown);
        all += (all.empty() ? "" : "; ") + shown;
    }
    TellSysop(call, settings, "The door ends: correct the setting and start it again");
    CallLogSetNode(settings.node);
    CallLogWrite("refused: " + all + ", exit " + NumToStr(kExitBadSetting));
    return kExitBadSetting;
}

// A door started where no game is (a wrong working directory; -h and /?
// are switches it ignores) ends with the run-time error of the first file
// it would miss, and leaves the directory as it found it: no node lock, and
// no call log there.
void RequireGameHere() {
    for (const char* pattern : {"ALLIES.DAT", "PLANETS.KR", "USERS.KR", "KR-INFO.*"})
        if (AnyFileMatches(pattern, 0))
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

void EndBeforeStart(Call& call, const Settings& settings, int node) {
    const std::string line = "Node " + NumToStr(node) +
                             ": taking the node was interrupted; this door ends and touches "
                             "nothing";
    TellSysop(call, settings, line);
    CallLogNoteEnd("interrupted while taking the node");
}

// What a caller who finds his node (or every node of the set) in use reads
// before the door hangs up on him.
constexpr const char* kBusyLine = "\r\nAll nodes are busy. Please call again later.\r\n";

// The busy line to the caller and the refusal `line` of a door whose node
// (or every node of its set) is in use.
int RefuseBusyNode(Call& call, const Settings& settings, const std::string& line) {
    SendBusyLine(kBusyLine, BoundPortBindings(settings));
    RefuseCall(call, settings, line, kExitNodeInUse);
    return kExitNodeInUse;
}

// The call's node, decided once: the /N switch's, or with ZEVUR_NODES the
// first node of the set whose lock is free. One call per node: the node's
// lock is taken before anything is read or written. A door whose node (or
// every node of its set) is in use tells the caller and ends touching
// nothing; one whose start is cut short by a signal ends normally, touching
// nothing. Sets `settings.node`; returns 0, the exit code of a door that must
// end, or kEndedBeforeStart.
int TakeCallNode(Call& call, Settings& settings) {
    CallLogSetNode(settings.node);
    std::vector<int> candidates = {settings.node};
    std::string shown;
    if (settings.nodes) {
        shown = ShownText(*settings.nodes);
        const std::optional<std::vector<int>> set = ParseNodeSet(*settings.nodes);
        if (!set) {
            RefuseCall(call, settings,
                       "ZEVUR_NODES=" + shown +
                           " is not a set of nodes (for example 1-4 or 1,3,5-8): the door ends",
                       kExitBadSetting);
            return kExitBadSetting;
        }
        candidates = *set;
    }
    std::string inUse;
    pid_t holder = 0;
    for (int node : candidates) {
        const NodeLockOutcome lock = call.nodeLock.Take(node);
        if (lock.result == NodeLockResult::Failed)
            RaiseFileError(lock.error, "lock", NodeLockFileName(node));
        if (lock.result == NodeLockResult::Interrupted) {
            CallLogSetNode(node);
            EndBeforeStart(call, settings, node);
            return kEndedBeforeStart;
        }
        if (lock.result == NodeLockResult::Held) {
            settings.node = static_cast<uint8_t>(node);
            CallLogSetNode(node);
            if (settings.nodes)
                CallLogWrite("node " + NumToStr(node) + " of ZEVUR_NODES=" + shown +
                             (inUse.empty() ? "" : " (in use: " + inUse + ")"));
            return 0;
        }
        holder = lock.holder;
        inUse += (inUse.empty() ? "" : ", ") + NumToStr(node);
        if (lock.holder > 0)
            inUse += " by pid " + NumToStr(lock.holder);
    }
    CallLogSetNode(candidates.front());
    if (settings.nodes)
        return RefuseBusyNode(call, settings,
                              "All nodes of ZEVUR_NODES=" + shown + " are in use (" + inUse +
                                  "): the caller was told, and this door ends and "
                                  "touches nothing");
    return RefuseBusyNode(call, settings,
                          "Node " + NumToStr(settings.node) + " is in use" +
                              (holder > 0 ? " by pid " + NumToStr(holder) : "") +
                              ": another door runs its call; this one ends and "
                              "touches nothing");
}

// What the game directory is on, in the call log and the debug log; a
// directory whose locks cannot keep nodes apart ends the program before any
// shared file is read. The warning, if any, waits for the console's report.
std::string CheckGameDirectory(Call& call, const Settings& settings) {
    const SharedDirectoryVerdict verdict = JudgeGameDirectory(OptionalText(settings.sharedFs));
    CallLogWrite(verdict.logLine);
    DebugLog(call, verdict.logLine);
    if (!verdict.refusal.empty())
        RaiseRuntimeError(kErrorNoSharedLocks, verdict.refusal);
    SetSharedLockChecks(verdict.checkLocks);
    // A bad value has stopped the start already (Settings' stops).
    int waitSeconds = kSharedLockWaitDefaultSeconds;
    ParseSharedLockWait(OptionalText(settings.sharedLockWait), waitSeconds);
    SetSharedLockWaitSeconds(waitSeconds);
    return verdict.warning;
}

// Variables that look like settings but are never read, and what the
// console terminal could not do.
void ReportSettingWarnings(Call& call, const Settings& settings,
                           const std::string& directoryWarning) {
    if (!directoryWarning.empty()) {
        call.console.WriteLn(directoryWarning);
        CallLogWrite(directoryWarning);
    }
    for (const MisspelledSetting& setting : settings.misspelled) {
        const std::string warning = "Warning: " + MisspelledSettingWarning(setting);
        call.console.WriteLn(warning);
        CallLogWrite(warning);
    }
    if (!call.console.Note().empty())
        CallLogWrite("console: " + call.console.Note());
}

// A log that cannot be written never stops the call, but the sysop learns
// it once, at the start, instead of finding an empty log after the day.
void ReportCallLogFailure(Call& call, const Settings& settings) {
    if (CallLogLastFailure().empty())
        return;
    const std::string warning = "Warning: the call log is not written: " + CallLogLastFailure();
    TellSysop(call, settings, warning);
}

// A ZEVUR_COM<n> for a port the game info does not name is never used: the
// sysop who set it meant a caller to come in there, so he is told. Returns
// whether there was one.
bool ReportUnusedBindings(Call& call, const Settings& settings, uint8_t node, uint8_t port) {
    bool any = false;
    for (const auto& [bound, value] : settings.bindings) {
        if (bound == port)
            continue;
        any = true;
        const std::string variable = "ZEVUR_COM" + NumToStr(bound);
        const std::string named = port == 0 ? std::string("no port (COM 0, the local console only)")
                                            : "COM" + NumToStr(port);
        const std::string warning = "Warning: " + variable + " is set, but KR-INFO." +
                                    NumToStr(node) + " names " + named + ": " + variable +
                                    " is not used";
        TellSysop(call, settings, warning);
        CallLogWrite(warning);
    }
    return any;
}

// A call on the local console alone, with no terminal for it: a monitor may
// still play it, unless there is no monitor socket or the sysop plainly
// meant a caller on a port (whose caller would see nothing for the whole
// inactivity limit). Says why when nobody can play.
// `why` says what made the call a local one.
bool NobodyToPlay(Call& call, const Settings& settings, const std::string& why, bool monitored,
                  bool unusedBinding) {
    if (call.console.DisplayFd() >= 0 || (monitored && !unusedBinding))
        return false;
    TellSysop(call, settings,
              "Nobody can play: " + why + " and the local console has no terminal" +
                  (monitored ? "" : " and no monitor socket") + "; the call ends");
    CallLogNoteEnd("nobody to play");
    return true;
}

// A caller's port that did not open leaves the call to the sysop at the
// local console; with no terminal there nobody can play it (a monitor only
// watches a call that has a caller), and the door ends so that the BBS or
// the unit sees the failure. The cause is already on its own line.
bool PortFailureEndsCall(Call& call, const Settings& settings) {
    if (call.console.DisplayFd() >= 0)
        return false;
    TellSysop(call, settings,
              "Nobody can play: COM" + NumToStr(call.door.ComPort) +
                  " did not open and the local console has no terminal; the call ends");
    return true;
}

}  // namespace

void ModuleExit(Call& call) {
    call.console.attribute = 7;
    call.console.Write(" ");
    if (call.comm.portOpen) {
        call.console.WriteLn("De-initting Comm");
        CommFlush(call);
        CommClose(call.comm);
        ClearStatusRowsAndHome(call);
    }
    // The handlers registered before this one (the comm driver's hook among
    // them) run next: the chain calls them after us.
}

namespace {

// Every subsystem's own initialisation, in the order the module relies on:
// console, display adapter, comm driver (registers CommEndHook and installs
// the hang-up signals), then the settings' refusals, the game directory,
// the node, the door core (defaults and switches) and the game data (the
// alliance table). Returns the exit code of a door that ends here, or
// nothing when the call goes on.
std::optional<int> StartUp(Call& call, Settings& settings, Game& game,
                           std::string& directoryWarning) {
    call.console.Init(OptionalText(settings.console), BindsStdio(settings),
                      OptionalText(settings.screenDump));
    DetectDisplayAdapter(call.console);
    CommInit(call.comm);
    if (const int refused = RefuseWrongSettings(call, settings))
        return refused;
    RequireGameHere();
    // The one look at the game directory of the start's opens: the node
    // lock's file and the host files (spy/Game.h).
    game.startLook = LookAtCurrentDirectory();
    if (const int refused = TakeCallNode(call, settings))
        return refused == kEndedBeforeStart ? 0 : refused;
    // The lines of the start go to the log in one write, when the caller's
    // port is open (or at the end of a call that ends before).
    CallLogGather();
    DoorInit(call, settings);
    CallLogSetDebug(call.door.DebugMode);
    directoryWarning = CheckGameDirectory(call, settings);
    LoadAlliances(game.alliances, game.startLook);

    // ModuleExit does not call the handlers registered before it (the comm
    // driver's): the chain runs them right after it, newest first, so the
    // hand-over happens exactly once at every end of the program.
    RegisterExitHandler([&call] { ModuleExit(call); });
    game.random.Randomize(call.clock.Now());
    return std::nullopt;
}

// The game data and the spy records of the node's call, and the caller from
// its game info; the local screen cleared for the call.
void LoadGame(Call& call, uint8_t node, Game& game) {
    call.console.WriteLn("Initializing Variables...");
    ReadGameInfo(node, game.info, game.startLook);
    LoadMap(game.info, game.map, game.startLook);
    // A host file the call could not read ends it here, before the entry
    // pass or the caller writes anything.
    PlanetTable planets;
    CheckHostFiles(planets, game.startLook);
    try {
        UpdateSpiesOnEntry(game.spyFile, game.info, planets, game.random);
    } catch (const LockWaitEnded&) {
        // Hung up while waiting for the shared lock: the pass is left to the
        // next visit, and the key wait ends the call normally.
    }
    call.console.SetWindow(1, 1, kScreenColumns, kScreenRows);
    call.console.ClearWindow();
    call.console.SetWindow(1, 1, kScreenColumns, kTextBottom);
    call.console.ClearWindow();

    call.door.UserName = CutTo(game.info.UserName, 36);
    call.door.ComPort = game.info.ComPort;
    call.door.ActualBaud = game.info.ActualBaud;
    call.door.LockedBaud = game.info.LockedBaud;
    CallLogSetCaller(call.door.UserName);
}

// The caller's port: the report on the local console and its opening, or
// the local console alone. Returns 0, or the exit code of a call that
// nobody can play.
int TakeCallerPort(Call& call, const Settings& settings, uint8_t node) {
    const bool unusedBinding = ReportUnusedBindings(call, settings, node, call.door.ComPort);
    const CallerPort caller = ResolveCallerPort(settings, call.door.ComPort);
    if (caller.localCall)
        call.door.ComPort = 0;
    // A call on the local console alone needs to know now whether a monitor
    // may play it; a caller on a port gets his first screen first.
    bool monitored = false;
    if (call.door.ComPort == 0)
        monitored = OfferConsoleToMonitors(call, settings, caller.binding);
    else
        OfferConsoleToMonitorsAtFirstWait(call, settings, caller.binding);
    call.console.attribute = 9;
    if (!caller.reportLine.empty())
        call.console.WriteLn(caller.reportLine);
    if (call.door.ComPort == 0) {
        call.console.WriteLn("\r\n \376\376\376 Using local console only ");
        call.door.ComPort = 0;
        SetRemoteDuties(call, true);
        call.comm.portIndex = 0;
        CallLogWrite("call start: local console only");
        const std::string why =
            caller.localCall
                ? ShownText(caller.dropFile->path) + " names a local call (comm type 0)"
                : "KR-INFO." + NumToStr(node) + " names no port (COM 0)";
        if (NobodyToPlay(call, settings, why, monitored, unusedBinding))
            return kExitNobodyToPlay;
    } else if (!OpenCallerPort(call, settings, caller.binding) &&
               PortFailureEndsCall(call, settings)) {
        return kExitNobodyToPlay;
    }
    CallLogFlushGathered();
    ReportCallLogFailure(call, settings);
    return 0;
}

}  // namespace

int RunModule(Call& call, Settings& settings) {
    Game game;  // the game's state of this call
    std::string directoryWarning;
    if (const std::optional<int> ended = StartUp(call, settings, game, directoryWarning))
        return *ended;
    const uint8_t node = call.door.Node;
    LoadGame(call, node, game);
    ReportSettingWarnings(call, settings, directoryWarning);

    if (call.door.UserName.empty()) {
        // No caller named: the host game wrote no usable game info. The file
        // is left as it is and the program ends with its own exit code.
        SetRemoteDuties(call, true);
        DoorWriteLn(call, "\r\n~GKR-INFO." + NumToStr(node) + " not found - Exiting...");
        return kExitInfoNotFound;
    }

    call.console.WriteLn(" \376\376\376 Successfully loaded KR-INFO." + NumToStr(node));
    SetRemoteDuties(call, false);
    call.comm.portIndex = static_cast<uint8_t>(call.door.ComPort - 1);
    if (call.door.UserName.back() == ' ')
        call.door.UserName.pop_back();
    if (const int ended = TakeCallerPort(call, settings, node))
        return ended;

    call.door.InactivityMinutes = 5;
    FillStatusPages(call);

    try {
        CommandMenu(call, game);
    } catch (const LockWaitEnded&) {
        // Hung up while a command waited for the shared lock: that command's
        // change is not made; the normal end follows.
    }

    ClearStatusRowsAndHome(call);
    WriteGameInfo(node, game.info);
    return 0;
}
