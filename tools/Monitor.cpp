// zevur-monitor's arguments, its listing of the running nodes, and the
// attach to one of them.
#include "tools/Monitor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "monitor/MonitorPath.h"
#include "os/Signals.h"
#include "text/Cp437.h"
#include "text/Utf8Output.h"
#include "tools/ToolInfo.h"

namespace {

// Takes zevur-monitor from its command line to an exit code. RunZevurMonitor parses the arguments,
// answers help or version, derives the game directory's key and the socket directories to search,
// then lists the nodes or attaches to one. Listing gathers the nodes of the directories, sorts
// them by number and formats a table in which names and links from the door pass through Shown.
// Attaching finds the directory that holds the node's socket and has it checked before the signal
// handlers are installed and the console is opened.
constexpr size_t kCallerWidth = 36;
constexpr size_t kLinkWidth = 14;

// Text from the door, shown as glyphs, `width` columns wide (padded).
std::string Shown(const std::string& text, size_t width, bool cp437) {
    std::string out;
    size_t columns = 0;
    for (char c : text) {
        const uint8_t b = static_cast<uint8_t>(c);
        if (b < 0x20 || b == 0x7F || (!cp437 && b >= 0x80)) {
            out += '?';
        } else if (b < 0x80) {
            out += c;
        } else {
            AppendUtf8(Cp437ToUnicode(b), out);
        }
        // Columns are counted per input byte: a glyph may add several UTF-8 bytes yet fills one
        // column, so padding by the size of the output would misalign the table.
        ++columns;
    }
    // A text longer than the width is not cut; it pushes the later columns to the right.
    for (; columns < width; ++columns) out += ' ';
    return out;
}

std::string TwoDigits(int v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", v);
    return text;
}

// Accepts one to three digits with a value up to 255: "007" gives 7, "300" and "0255" are refused.
// The length limit keeps the arithmetic from overflowing. A refused text may still have changed
// `node`, so the result must be tested before it is used.
bool ParseNode(const std::string& text, int& node) {
    if (text.empty() || text.size() > 3) {
        return false;
    }
    node = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        node = node * 10 + (c - '0');
    }
    return node <= 255;
}

}  // namespace

bool ParseMonitorArguments(const std::vector<std::string>& args, MonitorOptions& options,
                           std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Arguments are read left to right, so a bad one before --help is still reported, while
        // those after it are not looked at.
        options.info = ToolInfoRequestOf(a);
        if (options.info != InfoRequest::None) {
            return true;
        } else if (a == "--view") {
            options.view = true;
        } else if (a == "--dir") {
            if (i + 1 >= args.size()) {
                error = "--dir needs a directory";
                return false;
            }
            // The increment consumes the value, so the loop does not read it again as an argument;
            // whatever follows --dir is taken, even a word that looks like an option.
            options.dir = args[++i];
        } else if (a.rfind("--dir=", 0) == 0) {
            // The search from position 0 can match only at the start, which makes it a prefix
            // test; 6 is the length of "--dir=".
            options.dir = a.substr(6);
        } else if (options.node < 0 && ParseNode(a, options.node)) {
            // Only the first number gets here: once the node is set, a second one falls through to
            // the unknown argument error.
            continue;
        } else {
            error = "unknown argument: " + a;
            return false;
        }
    }
    // Catches an empty value from both forms, "--dir=" and --dir followed by an empty argument.
    if (options.dir.empty()) {
        error = "--dir needs a directory";
        return false;
    }
    return true;
}

std::string MonitorUsage() {
    return "usage: zevur-monitor [--dir DIR] [--view] [NODE]\n"
           "       zevur-monitor --help | --version\n"
           "\n"
           "Without NODE, lists the running nodes of the game in DIR (default: the\n"
           "current directory): node, caller, link, since when, idle time.\n"
           "With NODE, shows that node's console (80 x 25, status bar included) on this\n"
           "terminal; the keys typed are the node's local console keys (F1-F10, Alt-C\n"
           "chat, F6 ends the call). --view watches without sending keys.\n"
           "Ctrl-] detaches and leaves the call running.\n"
           "\n"
           "Options:\n"
           "  --dir DIR, --dir=DIR  the game directory (default: the current one)\n"
           "  --view                watch the node's console without sending keys\n"
           "  NODE                  the node to attach to (0-255)\n"
           "  --help, -h            this text\n"
           "  --version             the program's name and version\n"
           "\n"
           "The sockets live in $ZEVUR_MONITOR_DIR, else $XDG_RUNTIME_DIR/zevur, else\n"
           "/tmp/zevur-<uid>, and those of the service units' nodes in " +
           UnitMonitorDir() +
           ";\n"
           "run the monitor as the doors' user (or root).\n"
           "\n"
           "Exit codes: 0 listed, detached or the call ended; 1 DIR, the sockets or the\n"
           "node could not be used (no door runs on NODE); 2 bad command line.\n";
}

// Hours are not wrapped into days: 3725 seconds give 1:02:05 and 90061 give 25:01:01.
std::string FormatIdle(uint32_t seconds) {
    return std::to_string(seconds / 3600) + ":" + TwoDigits(static_cast<int>(seconds / 60 % 60)) +
           ":" + TwoDigits(static_cast<int>(seconds % 60));
}

std::string FormatMonitorListing(const std::vector<MonitorNode>& nodes) {
    // The headings are padded with the same widths as the rows; a changed width must serve both.
    std::string out = "Node  " + Shown("Caller", kCallerWidth, false) + "  " +
                      Shown("Link", kLinkWidth, false) + "  Since                Idle\n";
    for (const MonitorNode& n : nodes) {
        const MonitorInfo& i = n.info;
        char node[8];
        std::snprintf(node, sizeof node, "%4d", i.node);
        const std::string since = std::to_string(i.year) + "-" + TwoDigits(i.month) + "-" +
                                  TwoDigits(i.day) + " " + TwoDigits(i.hour) + ":" +
                                  TwoDigits(i.minute) + ":" + TwoDigits(i.second);
        // Only the caller's name is decoded as code page 437; in the link text a byte from 0x80 up
        // shows as a question mark.
        out += std::string(node) + "  " + Shown(i.caller, kCallerWidth, true) + "  " +
               Shown(i.link, kLinkWidth, false) + "  " + since + "  " + FormatIdle(i.idleSeconds) +
               "\n";
    }
    return out;
}

namespace {

// The directories to look into for the game at `gameDir` (MonitorSearchDirs).
std::vector<std::string> SearchDirs(const std::string& gameDir) {
    struct stat st {};
    std::optional<uid_t> unitDirOwner;
    // lstat does not follow a symbolic link, so a link at this path leaves the owner unset.
    if (lstat(UnitMonitorDir().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        unitDirOwner = st.st_uid;
    }
    const uid_t gameDirOwner = stat(gameDir.c_str(), &st) == 0 ? st.st_uid : 0;
    return MonitorSearchDirs(std::getenv("ZEVUR_MONITOR_DIR"), std::getenv("XDG_RUNTIME_DIR"),
                             geteuid(), unitDirOwner, gameDirOwner);
}

// The listing of the nodes in every directory: the first one unfit fails
// as it always did; another one unfit is said and left out.
int ListNodes(const std::vector<std::string>& dirs, const std::string& key,
              const std::string& gameDir) {
    std::vector<MonitorNode> nodes;
    std::string error;
    std::string where;
    for (const std::string& dir : dirs) {
        std::vector<MonitorNode> found = ListMonitorNodes(dir, key, error);
        if (!error.empty()) {
            std::fprintf(stderr, "zevur-monitor: %s\n", error.c_str());
            if (dir == dirs.front()) {
                return 1;
            }
        }
        nodes.insert(nodes.end(), found.begin(), found.end());
        where += (where.empty() ? "" : " or ") + dir;
    }
    if (nodes.empty()) {
        std::printf("No node of %s is running (sockets in %s).\n", gameDir.c_str(), where.c_str());
        return 0;
    }
    // The sort is stable, so nodes of the same number from two directories keep the search order.
    std::stable_sort(nodes.begin(), nodes.end(), [](const MonitorNode& a, const MonitorNode& b) {
        return a.info.node < b.info.node;
    });
    std::fputs(FormatMonitorListing(nodes).c_str(), stdout);
    return 0;
}

// The directory that holds the node's socket; the first one when none does.
std::string DirOfNode(const std::vector<std::string>& dirs, const std::string& name) {
    // The list must not be empty, because front() is the fallback. Any entry of that name counts,
    // socket or not; whether a door answers shows only at the attach.
    for (const std::string& dir : dirs) {
        struct stat st {};
        if (lstat((dir + "/" + name).c_str(), &st) == 0) {
            return dir;
        }
    }
    return dirs.front();
}

}  // namespace

int RunZevurMonitor(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    MonitorOptions options;
    std::string error;
    if (!ParseMonitorArguments(args, options, error)) {
        std::fprintf(stderr, "zevur-monitor: %s\n%s", error.c_str(), MonitorUsage().c_str());
        return 2;
    }
    // Answered before the game directory is touched, so help works even with a --dir that does not
    // exist.
    if (options.info != InfoRequest::None)
        return AnswerToolInfoRequest(options.info, "zevur-monitor", MonitorUsage());
    const std::optional<std::string> key = GameDirKeyOf(options.dir);
    if (!key) {
        std::perror(("zevur-monitor: " + options.dir).c_str());
        return 1;
    }
    const std::vector<std::string> dirs = SearchDirs(options.dir);
    // Node 0 is a real node, so only a negative number asks for the listing.
    if (options.node < 0) {
        return ListNodes(dirs, *key, options.dir);
    }
    const std::string name = MonitorSocketName(*key, options.node);
    const std::string socketDir = DirOfNode(dirs, name);
    // An empty string means the directory is fit; otherwise the text is the reason it is not.
    if (std::string unfit = PrepareMonitorDir(socketDir, false); !unfit.empty()) {
        std::fprintf(stderr, "zevur-monitor: %s\n", unfit.c_str());
        return 1;
    }
    // Ends the attach cleanly (the terminal put back) when the monitor's
    // own terminal hangs up or it is told to stop.
    InstallSignalHandlers();
    const std::string path = socketDir + "/" + name;
    const int code = AttachMonitor(path, !options.view, error);
    if (code == kMonitorNoDoor) {
        std::fprintf(stderr, "zevur-monitor: no door runs on node %d in %s\n", options.node,
                     options.dir.c_str());
        return 1;
    }
    if (code != 0) {
        std::fprintf(stderr, "zevur-monitor: node %d: %s\n", options.node, error.c_str());
    } else {
        // On success `error` carries the closing message rather than a failure, so it goes to
        // standard output.
        std::printf("%s\n", error.c_str());
    }
    // Codes other than kMonitorNoDoor become the program's exit code as they are.
    return code;
}
