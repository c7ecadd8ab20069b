// The help and version texts of the door.
#include "spy/HelpText.h"

#include <cstring>

#include "spy/StatusPages.h"

namespace {

// The text as --help prints it: data, kept beside the code that returns it.
constexpr const char* kHelpText = R"(usage: zevur /N<node> [switches]
The spy module door. A BBS starts it in the host game's directory for one
caller on one node; it reads KR-INFO.<node> and works on the game's files.

Switches (start with / or -; the value follows the letter without a blank):
  /N<n>      node number: reads KR-INFO.<n> (default 0)
  /DEBUG     debug mode: DEBUG.LOG, and file operations and link events in
             the call log
  /D<dir>    path of the BBS drop file DOOR32.SYS (read with ZEVUR_COM<n>=door32)
  /L<bps>    locked speed (the game info file's speeds take its place)
  /R         RIP mode: an R in the status bar
  /G, /A     accepted, no effect
  --help     this text;  --version  the version (both touch no file)

Environment:
  ZEVUR_COM<n>=stdio       COM port n is standard input and output
  ZEVUR_COM<n>=fd:<k>      COM port n is open descriptor k (telnet on TCP)
  ZEVUR_COM<n>=door32      COM port n is the link DOOR32.SYS in the /D path
                           names (comm type 0 local, 1 serial, 2 telnet)
  ZEVUR_COM<n>=<device>[,nocarrier][,noflow]
                           COM port n is a serial device; nocarrier: no DCD
                           wire (hang-up from EOF and the inactivity limit);
                           noflow: no RTS/CTS. Unset: /dev/ttyS<n-1>
  ZEVUR_CHARSET<n>=cp437|utf8|auto  the caller's character set on COM port n
  ZEVUR_CONSOLE=<tty>|none the sysop's console terminal, or headless
  ZEVUR_NODES=<set>        the nodes one port serves (1-4 or 1,3,5-8): the
                           call takes the first free one, in place of /N
  ZEVUR_LOG=<path>|syslog|none  the call log (default ZEVUR.LOG)
  ZEVUR_UUCP_LOCK_DIR=<dir> where serial lock files go (default /run/lock)
  ZEVUR_SCREEN_DUMP=<file> writes the console's last screen there at the end
  ZEVUR_MONITOR=none       offers no console socket to zevur-monitor
  ZEVUR_MONITOR_DIR=<dir>  where the console sockets live
  ZEVUR_SHARED_FS=one-host|several-hosts  how the game directory is shared
  ZEVUR_SHARED_LOCK_WAIT=<seconds>  the wait for ZEVUR.LCK on a network or
                           cluster file system (1-3600, default 20; 5 on a
                           local disk, whatever is set)
  TERM                     the console terminal's type (unset: ANSI)

Files (in the game directory):
  KR-INFO.<n>     game info, read at start and written back at a normal end
  PLANETS.KR, USERS.KR, ALLIES.DAT, <map>.KR   host game files, read
  MSGSTACK.KR     message stack, appended
  ZEVUR.DAT       the spy records; ZEVUR.TMP its scratch file
  ZEVUR.LCK       lock shared by the nodes
  ZEVUR-N<n>.LCK  held by the door of node n for the whole call
  ZEVUR.LOG       the call log;  DEBUG.LOG  debug mode only

Exit codes:
  0     normal end (quit, hang-up, inactivity, sysop)
  2     a file was not found
  3     the game info file names no caller
  4     the node is in use by another door (with ZEVUR_NODES: every one)
  5     nobody can play: the port did not open, or there is no port, and
        there is no terminal for the local console
  6     a setting is wrong: ZEVUR_NODES names no set of nodes, a ZEVUR_COM<n>
        is no binding, or a near-miss stands for an unset ZEVUR_COM<n>
  100   a file is shorter than its records
  106   a number line of the game info file holds no number
  37    the game directory is on sshfs (see ZEVUR_SHARED_FS), or the shared
        lock was taken away while held (a host cut off from a shared directory)
  255   an internal error (out of memory): named on the console and in the log
  other the system's error number of a failed file operation

See zevur(1).
)";

}  // namespace

// The text is copied into a new string at each call, up to its ending NUL. It begins right after
// the opening parenthesis of the raw literal and ends with a newline, so it prints with no blank
// line in front and needs no line end added. In that literal a closing parenthesis directly
// followed by a double quote would end the text early, so an edit must not bring the two together.
std::string HelpText() {
    return kHelpText;
}

// The name is turned into a string first because a string_view cannot be joined with + to a
// literal here. The copy goes by the view's length, so the name needs no NUL at its end.
std::string VersionText(std::string_view program) {
    return std::string(program) + " " + ModuleVersion + "\n";
}

// The literal converts to a string_view and so picks the one-argument overload; this is no
// recursion.
std::string VersionText() {
    return VersionText("zevur");
}

// One pass from left to right that returns at the first match, so position decides: for "/N2
// --version --help" the first argument matches neither word, the second returns Version, and
// --help is never looked at.
InfoRequest InfoRequestOf(int argc, char** argv) {
    // Starts at 1 because argv[0] is the program's name; with an argc of 0 or 1 the loop does not
    // run.
    for (int i = 1; i < argc; ++i) {
        // strcmp must not be given a null pointer; such an entry is skipped and the search goes on
        // behind it.
        if (argv[i] == nullptr)
            continue;
        // strcmp gives 0 only for the whole word in the same case, so "--HELP" or "--help=1" does
        // not match.
        if (std::strcmp(argv[i], "--help") == 0)
            return InfoRequest::Help;
        // Tested in the same turn of the loop as --help; a second loop for it would let --help win
        // even when it comes later.
        if (std::strcmp(argv[i], "--version") == 0)
            return InfoRequest::Version;
    }
    // None says only that neither word was there; the other arguments are not checked here.
    return InfoRequest::None;
}
