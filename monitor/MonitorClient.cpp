// zevur-monitor's connection to a door: the listing of a game's nodes, and
// the attached console, drawn with the local console's own terminal code
// and fed by this terminal's keys.
#include "monitor/MonitorClient.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "console/ConsoleTerminal.h"
#include "monitor/MonitorPath.h"
#include "os/Clock.h"
#include "os/Signals.h"

namespace {

// How long a door may take to greet: it answers in its next wait, which
// comes at once unless it is busy writing to a slow caller.
constexpr int kGreetingMs = 3000;

// A change of the terminal's size: the next pass draws the whole screen
// again in the new size (the terminal code notices the size as it draws).
// Process-wide: set by the SIGWINCH handler, which has nothing else to reach.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t resized = 0;

void NoteResize(int) {
    resized = 1;
}

// Without SA_RESTART, so that the wait returns at once.
void WatchResizes() {
    struct sigaction action = {};
    action.sa_handler = NoteResize;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
}

int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A connected socket to the door at `path`, or -1 with errno set.
int ConnectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    // The door must be ours too (or root's): a socket in our own directory
    // can only be someone else's if that someone is root. Root watches the
    // doors of the user whose directory (checked before) holds the socket.
    uid_t dirOwner = geteuid();
    if (geteuid() == 0) {
        struct stat st {};
        const size_t slash = path.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
        dirOwner = lstat(dir.c_str(), &st) == 0 ? st.st_uid : 0;
    }
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
        !MonitorDoorAllowed(cred.uid, geteuid(), dirOwner)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// The next message from `fd` within `timeoutMs`; false at EOF, on a broken
// stream or when none comes.
bool ReadMessage(int fd, MonitorReader& reader, MonitorMessage& message, int timeoutMs) {
    const int64_t end = MonotonicMs() + timeoutMs;
    for (;;) {
        switch (reader.Next(message)) {
            case MonitorReader::Status::Message:
                return true;
            case MonitorReader::Status::Broken:
                return false;
            case MonitorReader::Status::NeedMore:
                break;
        }
        const int64_t left = end - MonotonicMs();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        char buffer[8192];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        reader.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
}

// Reads the door's Hello and Info; false with `why` when they do not come
// or are not of this protocol.
bool ReadGreeting(int fd, MonitorReader& reader, MonitorInfo& info, std::string& why) {
    MonitorMessage message;
    if (!ReadMessage(fd, reader, message, kGreetingMs)) {
        why = "the door did not answer";
        return false;
    }
    if (message.type == MonitorType::Refused) {
        why = "the door refused: too many monitors are attached";
        return false;
    }
    const std::optional<MonitorHello> hello =
        message.type == MonitorType::Hello ? DecodeMonitorHello(message.payload) : std::nullopt;
    if (!hello) {
        why = "the door does not speak the monitor protocol";
        return false;
    }
    if (hello->version != kMonitorProtocolVersion || hello->columns != kScreenColumns ||
        hello->rows != kScreenRows) {
        why = "the door speaks monitor protocol version " + std::to_string(hello->version) +
              ", this monitor version " + std::to_string(kMonitorProtocolVersion);
        return false;
    }
    std::optional<MonitorInfo> decoded;
    if (ReadMessage(fd, reader, message, kGreetingMs) && message.type == MonitorType::Info) {
        decoded = DecodeMonitorInfo(message.payload);
    }
    if (!decoded) {
        why = "the door sent no details of its call";
        return false;
    }
    info = *decoded;
    return true;
}

bool SendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string NodeName(const MonitorInfo& info) {
    return "node " + std::to_string(info.node);
}

// What one message from the door does to the screen; false and `ended`
// (with the reason) when the session is over.
bool TakeMessage(const MonitorMessage& message, MonitorScreen& screen, bool& changed,
                 const MonitorInfo& info, std::string& ended) {
    switch (message.type) {
        case MonitorType::Frame:
            if (!ApplyMonitorFrame(message.payload, screen)) {
                break;
            }
            changed = true;
            return true;
        case MonitorType::Changes:
            if (!ApplyMonitorChanges(message.payload, screen)) {
                break;
            }
            changed = true;
            return true;
        case MonitorType::Bye:
            ended = "The call on " + NodeName(info) + " has ended.";
            return false;
        case MonitorType::Refused:
            ended = "The door of " + NodeName(info) + " refused this monitor.";
            return false;
        default:
            break;
    }
    ended = "The door of " + NodeName(info) + " sent what this monitor does not understand.";
    return false;
}

}  // namespace

std::vector<MonitorNode> ListMonitorNodes(const std::string& socketDir, const std::string& key,
                                          std::string& why) {
    std::vector<MonitorNode> nodes;
    why.clear();
    DIR* dir = opendir(socketDir.c_str());
    if (dir == nullptr) {
        if (errno != ENOENT) {
            why = socketDir + ": " + std::strerror(errno);
        }
        return nodes;  // no such directory: no door has offered a console yet
    }
    if (std::string unfit = PrepareMonitorDir(socketDir, false); !unfit.empty()) {
        closedir(dir);
        why = unfit;
        return nodes;
    }
    std::vector<std::string> paths;
    while (const dirent* entry = readdir(dir)) {
        if (NodeOfMonitorSocketName(entry->d_name, key)) {
            paths.push_back(socketDir + "/" + entry->d_name);
        }
    }
    closedir(dir);
    for (const std::string& path : paths) {
        const int fd = ConnectTo(path);
        if (fd < 0) {
            continue;  // no door listens there any more
        }
        MonitorReader reader;
        MonitorNode node;
        node.path = path;
        std::string ignored;
        if (ReadGreeting(fd, reader, node.info, ignored)) {
            nodes.push_back(node);
        }
        close(fd);
    }
    std::sort(nodes.begin(), nodes.end(),
              [](const MonitorNode& a, const MonitorNode& b) { return a.info.node < b.info.node; });
    return nodes;
}

bool FindDetachKey(const std::string& keys, std::string& before) {
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == '\0') {
            ++i;  // the code of an extended key is no key of its own
            continue;
        }
        if (keys[i] == kMonitorDetachKey) {
            before = keys.substr(0, i);
            return true;
        }
    }
    return false;
}

namespace {

// Connects to the door at `path`, reads its greeting and asks to attach;
// the descriptor, or -1 with the exit code in `code` and why in `message`.
int AttachTo(const std::string& path, bool sendKeys, MonitorReader& reader, MonitorInfo& info,
             std::string& message, int& code) {
    const int fd = ConnectTo(path);
    if (fd < 0) {
        const int error = errno;
        message = path + ": " + std::strerror(error);
        code = error == ENOENT || error == ECONNREFUSED ? kMonitorNoDoor : 1;
        return -1;
    }
    if (!ReadGreeting(fd, reader, info, message) || !SendAll(fd, EncodeMonitorAttach(sendKeys))) {
        close(fd);
        if (message.empty()) {
            message = "the door went away";
        }
        code = 1;
        return -1;
    }
    return fd;
}

// Reads what the door sent and draws what it changed; false when the
// session is over (`message` says why; `code` is 1 for a broken message).
bool TakeFromDoor(ConsoleTerminal& terminal, int fd, MonitorReader& reader, MonitorScreen& screen,
                  const MonitorInfo& info, std::string& message, int& code) {
    char buffer[8192];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0 && !(n < 0 && errno == EINTR)) {
        message = "The door of " + NodeName(info) + " went away.";
        return false;
    }
    if (n > 0) {
        reader.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
    bool changed = false;
    bool goOn = true;
    MonitorMessage m;
    MonitorReader::Status status = MonitorReader::Status::NeedMore;
    while (goOn && (status = reader.Next(m)) == MonitorReader::Status::Message) {
        goOn = TakeMessage(m, screen, changed, info, message);
    }
    if (goOn && status == MonitorReader::Status::Broken) {
        message = "The door of " + NodeName(info) + " sent a broken message.";
        goOn = false;
        code = 1;
    }
    if (changed) {
        terminal.Draw(screen.cells, screen.cursorColumn, screen.cursorRow);
    }
    return goOn;
}

// Hands the sysop's keys to the door (when `sendKeys`), up to the detach
// key; false when the session is over (`message` says why).
bool PassKeys(ConsoleTerminal& terminal, int fd, bool sendKeys, const MonitorInfo& info,
              std::string& message) {
    std::string keys;
    terminal.ReadKeys(keys);
    if (terminal.InputFd() < 0) {
        message = "The terminal went away; the call goes on.";
        return false;
    }
    std::string before;
    const bool detach = FindDetachKey(keys, before);
    if (detach) {
        keys = before;
    }
    if (sendKeys && !keys.empty() && !SendAll(fd, EncodeMonitorKeys(keys))) {
        message = "The door of " + NodeName(info) + " went away.";
        return false;
    }
    if (detach) {
        message = "Detached from " + NodeName(info) + "; the call goes on.";
        return false;
    }
    return true;
}

}  // namespace

int AttachMonitor(const std::string& path, bool sendKeys, std::string& message) {
    MonitorReader reader;
    MonitorInfo info;
    int code = 0;
    const int fd = AttachTo(path, sendKeys, reader, info, message, code);
    if (fd < 0) {
        return code;
    }
    ConsoleTerminal terminal;
    if (!terminal.StartOn({ConsoleTarget::StandardOutput, {}})) {
        close(fd);
        message = "standard output is not a terminal";
        return 1;
    }

    MonitorScreen screen;
    screen.cells.fill({' ', 7});
    WatchResizes();
    for (;;) {
        std::vector<int> ready;
        PollDescriptors({fd, terminal.InputFd()}, {}, terminal.KeyTimeoutMs(), &ready);
        if (HangupSignalled()) {
            message = "Detached from " + NodeName(info) + "; the call goes on.";
            break;
        }
        if (resized) {
            resized = 0;
            terminal.Draw(screen.cells, screen.cursorColumn, screen.cursorRow);
        }
        if (std::find(ready.begin(), ready.end(), fd) != ready.end() &&
            !TakeFromDoor(terminal, fd, reader, screen, info, message, code)) {
            break;
        }
        if (!PassKeys(terminal, fd, sendKeys, info, message)) {
            break;
        }
    }
    terminal.Stop();
    close(fd);
    return code;
}
