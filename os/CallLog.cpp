// The call log writer. Each line is one write() (the gathered lines of a
// call's start one together) on a descriptor opened for appending and locked
// for that write (an open-file-description lock on the
// log itself, never the game's shared lock, which the line may be written
// under), so lines of nodes that end at once never interleave. The name is
// opened again for every line, so a log renamed away by a rotation is
// followed by a fresh one, and O_APPEND puts every line at the end of a log
// that was cut to nothing. Any failure is remembered and the line is
// dropped: the log never ends a call, and never holds it for long.
#include "os/CallLog.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "os/FailureText.h"
#include "os/LockWait.h"
#include "os/OwnFiles.h"
#include "os/ProcessClock.h"
#include "text/Cp437.h"
#include "text/Utf8Output.h"

namespace {

constexpr const char* kDefaultLogName = "ZEVUR.LOG";

struct CallLogState {
    std::string path;
    int node = 0;
    std::string caller;
    bool debug = false;
    std::string lastFailure;
    bool writing = false;  // a debug line about the log's own lock is not logged
    bool lockWasBusy = false;
    bool toSyslog = false;       // ZEVUR_LOG=syslog
    bool syslogLooked = false;   // whether a logger listens was looked at
    int syslogFd = -1;           // the socket to /dev/log, made at the first line
    bool syslogStream = false;   // a stream socket (messages end at a NUL)
    uint64_t syslogDropped = 0;  // lines of this call the system log did not take
    uint64_t syslogUntold = 0;   // of those, the ones no line got through to tell
    size_t debugBytes = 0;       // of this call's debug lines
    bool debugStopped = false;   // the call reached kDebugBytesPerCall
    bool gathering = false;      // lines wait in `gathered` for one write
    std::string gathered;        // whole lines, each with its line end
};

// What one call may put in the log in debug mode: a caller who keeps the
// door busy must not fill the disk with it. The call's start, end and
// warnings are always written.
constexpr size_t kDebugBytesPerCall = size_t{1024} * 1024;

// The value of ZEVUR_LOG that sends the lines to the system log.
constexpr const char* kSyslogSetting = "syslog";
constexpr const char* kSyslogSocket = "/dev/log";

// How long a line waits for the log's lock. Every writer holds it for one
// write; a longer hold is a stopped process, or a reader's lock of another
// user, and the call never waits on it.
constexpr long kLockWaitMs = 2000;

// Process-wide: the log is written from wherever an event is met (every
// file operation, the link, the run-time error and the end of the program),
// which have no call to hand. The process serves one call.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
CallLogState state;

void AppendShown(std::string& out, std::string_view text) {
    for (char c : text) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x20 || b == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            out += escaped;
        } else if (b >= 0x80) {
            AppendUtf8(Cp437ToUnicode(b), out);
        } else {
            out += c;
        }
    }
}

// Opens the log for one line: never through a link, and only a file of the
// door's own user (O_NONBLOCK keeps a FIFO of somebody else from holding the
// open) or a character device (which only root can make: a sysop's
// /dev/full in a test, a terminal). A file it makes is the door's own
// (OwnFiles.h). -1 with the reason in `why`.
int OpenLog(std::string& why) {
    const int fd =
        OpenMakingOwnFile(state.path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        why = errno == ELOOP ? state.path + " is a symbolic link; the log is not written there"
                             : DescribeFailure("open", state.path, errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        why = DescribeFailure("stat", state.path, errno);
    } else if (!S_ISCHR(st.st_mode) && !S_ISREG(st.st_mode)) {
        why = state.path + " is not a regular file; the log is not written there";
    } else if (S_ISREG(st.st_mode) && st.st_uid != geteuid()) {
        why = state.path + " belongs to user " + std::to_string(st.st_uid) +
              ", not to the door's user " + std::to_string(geteuid()) +
              "; the log is not written there";
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

// Takes the log's own lock: a wait of at most kLockWaitMs, none at all once
// a line of this call was dropped for a busy lock, and none past a hang-up.
// Empty when held, else why the line is dropped.
std::string LockLog(int fd) {
    int code = 0;
    try {
        code = LockOpenFile(fd, state.lockWasBusy ? 0 : kLockWaitMs);
    } catch (const LockWaitEnded&) {
        return "lock " + state.path + ": the wait was ended by a hang-up";
    }
    if (code == 0)
        return {};
    if (code == kErrorLockTimeout) {
        state.lockWasBusy = true;
        return "lock " + state.path + ": held by another process for over " +
               std::to_string(kLockWaitMs / 1000) + " seconds";
    }
    return DescribeFailure("lock", state.path, code);
}

// The system log (journald or a syslog daemon, through /dev/log): the same
// line, tagged with the node ("zevur-node1") so that one node's lines can be
// picked out. The tag follows the node the call took. The door sends the
// lines itself, never blocking: a logger that stops reading loses lines (each
// counted, the count told in the next line that gets through and in the
// call's end line) but never holds the call.
// Whether a system logger listens on /dev/log: a line sent where none does
// is lost in silence.
std::string SyslogUnreachable() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kSyslogSocket, sizeof address.sun_path - 1);
    int code = 0;
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return DescribeFailure("socket for", kSyslogSocket, errno);
        const int r = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        code = r == 0 || errno == EINPROGRESS ? 0 : errno;
        close(fd);
        if (code == 0)
            return {};
        if (code != EPROTOTYPE)
            break;
    }
    return DescribeFailure("connect to", kSyslogSocket, code) + " (ZEVUR_LOG=syslog)";
}

// A non-blocking socket connected to /dev/log (datagrams, or a stream where
// the logger takes only those); -1 when none can be had.
int ConnectSyslog(bool& stream) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kSyslogSocket, sizeof address.sun_path - 1);
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        int r = 0;
        do {
            r = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (r != 0 && errno == EINTR);
        if (r == 0) {
            stream = type == SOCK_STREAM;
            return fd;
        }
        const int code = errno;
        close(fd);
        if (code != EPROTOTYPE)
            break;
    }
    return -1;
}

// "<14>Jan  4 01:18:29 zevur-node1[42]: " as the system's logger takes it
// (facility user, level info).
std::string SyslogHeader() {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const LocalDateTime now = ProcessClock().Now();
    const int month = now.month >= 1 && now.month <= 12 ? now.month - 1 : 0;
    char header[96];
    std::snprintf(header, sizeof header,
                  "<%d>%s %2d %02d:%02d:%02d zevur-node%d[%ld]: ", LOG_USER | LOG_INFO,
                  kMonths[month], now.day, now.hour, now.minute, now.second, state.node,
                  static_cast<long>(getpid()));
    return header;
}

// One send without waiting; false when the line did not go (a full queue,
// a logger gone: the socket is given up and made again for the next line).
bool SendSyslogLine(const std::string& message) {
    if (state.syslogFd < 0)
        state.syslogFd = ConnectSyslog(state.syslogStream);
    if (state.syslogFd < 0)
        return false;
    std::string bytes = message;
    if (state.syslogStream)
        bytes += '\0';  // a stream logger ends each message at a NUL
    ssize_t put = 0;
    do {
        put = send(state.syslogFd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (put < 0 && errno == EINTR);
    if (put == static_cast<ssize_t>(bytes.size()))
        return true;
    // A full datagram queue keeps the socket; anything else (and a stream
    // cut part-way, whose next bytes would land in the middle of a message)
    // starts over with a fresh one.
    if (put >= 0 || state.syslogStream || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        close(state.syslogFd);
        state.syslogFd = -1;
    }
    return false;
}

void SendToSyslog(const std::string& line) {
    if (!state.syslogLooked) {
        state.syslogLooked = true;
        state.lastFailure = SyslogUnreachable();
    }
    std::string text = line;
    if (state.syslogUntold > 0)
        text += " [" + std::to_string(state.syslogUntold) +
                " earlier lines dropped: the system log did not take them]";
    if (SendSyslogLine(SyslogHeader() + text)) {
        state.syslogUntold = 0;
        return;
    }
    ++state.syslogUntold;
    ++state.syslogDropped;
}

void Append(const std::string& line) {
    std::string why;
    const int fd = OpenLog(why);
    if (fd < 0) {
        state.lastFailure = why;
        return;
    }
    why = LockLog(fd);
    if (!why.empty()) {
        close(fd);
        state.lastFailure = why;
        return;
    }
    size_t done = 0;
    int error = 0;
    while (done < line.size()) {
        ssize_t put = write(fd, line.data() + done, line.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            error = put < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(put);
    }
    if (close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    state.lastFailure = error != 0 ? DescribeFailure("write", state.path, error) : std::string();
}

}  // namespace

std::string CallLogPathFor(const char* setting) {
    if (setting == nullptr)
        return kDefaultLogName;
    std::string value = setting;
    if (value == "none")
        return {};
    return value;
}

void CallLogInit(const char* setting) {
    if (state.syslogFd >= 0)
        close(state.syslogFd);
    state = CallLogState();
    ForgetCallEndReason();
    state.path = CallLogPathFor(setting);
    state.toSyslog = state.path == kSyslogSetting;
}

void CallLogSetPath(std::string path) {
    state.path = std::move(path);
}

void CallLogKeepOutOfCurrentDirectory() {
    if (state.path.empty() || state.toSyslog)
        return;
    const size_t slash = state.path.rfind('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : state.path.substr(0, slash);
    struct stat logDirectory {};
    struct stat current {};
    if (stat(directory.c_str(), &logDirectory) != 0 || stat(".", &current) != 0 ||
        (logDirectory.st_dev == current.st_dev && logDirectory.st_ino == current.st_ino))
        state.path.clear();
}

const std::string& CallLogPath() {
    return state.path;
}

void CallLogSetNode(int node) {
    state.node = node;
}

void CallLogSetCaller(std::string_view name) {
    state.caller = std::string(name);
}

void CallLogSetDebug(bool on) {
    state.debug = on;
}

bool CallLogDebugOn() {
    return state.debug && !state.path.empty() && !state.writing && !state.debugStopped;
}

void CallLogWrite(std::string_view event) {
    if (state.path.empty() || state.writing)
        return;
    state.writing = true;
    std::string line = CallLogLine(ProcessClock().Now(), state.node, state.caller, event);
    if (state.toSyslog) {
        SendToSyslog(line);
    } else if (state.gathering) {
        state.gathered += line;
        state.gathered += '\n';
    } else {
        line += '\n';
        Append(line);
    }
    state.writing = false;
}

void CallLogGather() {
    state.gathering = true;
}

void CallLogFlushGathered() {
    state.gathering = false;
    if (state.gathered.empty())
        return;
    const std::string lines = std::exchange(state.gathered, {});
    if (state.path.empty())
        return;
    state.writing = true;
    Append(lines);
    state.writing = false;
}

void CallLogDebug(std::string_view event) {
    if (!CallLogDebugOn())
        return;
    // The whole line counts: date, node and caller too.
    const size_t bytes = CallLogLine(LocalDateTime{}, state.node, state.caller, event).size() + 1;
    if (state.debugBytes + bytes > kDebugBytesPerCall) {
        state.debugStopped = true;
        CallLogWrite("debug lines stopped: this call has logged " +
                     std::to_string(kDebugBytesPerCall / 1024) +
                     " KiB of them; the rest of its debug lines are left out");
        return;
    }
    state.debugBytes += bytes;
    CallLogWrite(event);
}

uint64_t CallLogDroppedLines() {
    return state.syslogDropped;
}

const std::string& CallLogLastFailure() {
    return state.lastFailure;
}

std::string CallLogLine(const LocalDateTime& when, int node, std::string_view caller,
                        std::string_view event) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d node %d [", when.year,
                  when.month, when.day, when.hour, when.minute, when.second, node);
    std::string line = stamp;
    if (caller.empty())
        line += '-';
    else
        AppendShown(line, caller);
    line += "] ";
    AppendShown(line, event);
    return line;
}
