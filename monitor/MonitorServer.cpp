// The listening socket of the node's console and the monitors attached to
// it. Every descriptor is non-blocking; a monitor is served only when the
// wait found its descriptor readable (or, for one left behind, with room
// again), and written to only when the console is drawn or it has taken
// what it was left behind with, so monitors add no wake-up of their own.
#include "monitor/MonitorServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "monitor/MonitorPath.h"
#include "monitor/MonitorProtocol.h"
#include "os/Clock.h"

namespace {

constexpr int kMaxMonitors = 8;
constexpr int kListenBacklog = 8;
constexpr size_t kReadChunk = 4096;
constexpr int kMonitorSendBuffer = 64 * 1024;
// A monitor that has taken nothing for this long while there was something
// to send is dropped, so that a stopped one does not hold a place forever.
constexpr int64_t kBehindLimitSeconds = 60;
// A connection that has not attached within this time is dropped likewise.
constexpr int64_t kAttachLimitSeconds = 30;

struct Monitor {
    int fd = -1;
    bool attached = false;
    bool sendsKeys = false;
    bool needFrame = true;    // the next thing sent is a whole Frame
    bool broken = false;      // a send failed for good: to be dropped
    std::string pending;      // the unsent end of a message
    int64_t behindSince = 0;  // when `pending` began to wait; 0 when empty
    int64_t connectedAt = 0;
    MonitorScreen last;  // what this monitor shows
    MonitorReader reader;
    Clock* clock = nullptr;  // the server's
};

}  // namespace

// The state of one server, for the monitors of one call.
struct MonitorServerState {
    explicit MonitorServerState(Clock& c) : clock(&c) {}
    Clock* clock;
    int listenFd = -1;
    int dirFd = -1;    // the socket directory as it was checked; the socket lives in it
    std::string name;  // the socket's name in it
    std::string path;  // the directory's name and the socket's, as monitors find it
    ino_t inode = 0;   // of the socket's name, so that only our own is removed
    dev_t device = 0;
    MonitorCallInfo info;
    LocalDateTime started{};
    int64_t lastActivity = 0;
    bool acceptPaused = false;  // out of descriptors: wait for a monitor to leave
    std::vector<std::unique_ptr<Monitor>> monitors;
    MonitorScreen screen;  // as last drawn, for a monitor that catches up between draws
};

namespace {

using Server = MonitorServerState;

// The monitors' timers run on the monotonic reading: a set clock never drops
// a monitor or makes one wait longer.
int64_t NowSeconds(Clock& clock) {
    return clock.MonotonicMs() / 1000;
}

// The second at which a connection that has not attached is dropped.
int64_t AttachDue(const Monitor& m) {
    return m.connectedAt + kAttachLimitSeconds + 1;
}

// Writes what the socket takes now; the rest stays in `m.pending`.
void Send(Monitor& m, std::string_view bytes) {
    if (!m.pending.empty()) {
        m.pending.append(bytes);
        return;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(m.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Full; or gone, or shut for reading, which the wait for room
            // would report at once for ever.
            m.broken = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
            break;
        }
    }
    if (done < bytes.size()) {
        m.pending.assign(bytes.substr(done));
        if (m.behindSince == 0) {
            m.behindSince = NowSeconds(*m.clock);
        }
    }
}

// Tries the unsent end of a message again; true when nothing is left.
bool FlushPending(Monitor& m) {
    if (m.pending.empty()) {
        return true;
    }
    std::string rest;
    rest.swap(m.pending);
    Send(m, rest);
    if (m.pending.empty()) {
        m.behindSince = 0;
        return true;
    }
    return false;
}

void Drop(Server& server, size_t index) {
    close(server.monitors[index]->fd);
    server.monitors.erase(server.monitors.begin() + static_cast<std::ptrdiff_t>(index));
    server.acceptPaused = false;
}

MonitorInfo CurrentInfo(const Server& server) {
    MonitorInfo info;
    info.node = static_cast<uint8_t>(server.info.node);
    info.year = static_cast<uint16_t>(server.started.year);
    info.month = static_cast<uint8_t>(server.started.month);
    info.day = static_cast<uint8_t>(server.started.day);
    info.hour = static_cast<uint8_t>(server.started.hour);
    info.minute = static_cast<uint8_t>(server.started.minute);
    info.second = static_cast<uint8_t>(server.started.second);
    const int64_t idle = std::max<int64_t>(0, NowSeconds(*server.clock) - server.lastActivity);
    info.idleSeconds = static_cast<uint32_t>(std::min<int64_t>(idle, UINT32_MAX));
    info.link = server.info.link;
    info.caller = server.info.caller;
    return info;
}

bool PeerIsAllowed(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
        return false;
    }
    return MonitorPeerAllowed(cred.uid, geteuid());
}

void AcceptAll(Server& server) {
    if (server.acceptPaused) {
        return;
    }
    for (;;) {
        const int fd = accept4(server.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: the connection stays queued,
                // and the socket is left out of the wait until a monitor
                // leaves, so that it does not wake every wait at once.
                server.acceptPaused = true;
            }
            return;
        }
        if (!PeerIsAllowed(fd)) {
            close(fd);  // another user: not a byte, not a trace
            continue;
        }
        if (static_cast<int>(server.monitors.size()) >= kMaxMonitors) {
            const std::string refusal = EncodeMonitorRefused(MonitorRefusal::TooMany);
            (void)!send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
            close(fd);
            continue;
        }
        // What the kernel holds for one monitor is bounded: a few screens.
        const int sendBuffer = kMonitorSendBuffer;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        auto m = std::make_unique<Monitor>();
        m->clock = server.clock;
        m->fd = fd;
        m->connectedAt = NowSeconds(*server.clock);
        Send(*m, EncodeMonitorHello() + EncodeMonitorInfo(CurrentInfo(server)));
        server.monitors.push_back(std::move(m));
    }
}

// Handles one message; false when the monitor broke the protocol.
bool Handle(Monitor& m, const MonitorMessage& message, std::string& keys) {
    if (!m.attached) {
        if (message.type != MonitorType::Attach) {
            return false;
        }
        const std::optional<MonitorAttach> attach = DecodeMonitorAttach(message.payload);
        if (!attach) {
            return false;
        }
        if (attach->version != kMonitorProtocolVersion) {
            Send(m, EncodeMonitorRefused(MonitorRefusal::Version));
            return false;
        }
        m.attached = true;
        m.sendsKeys = attach->sendsKeys;
        m.needFrame = true;
        return true;
    }
    if (message.type != MonitorType::Keys || !m.sendsKeys) {
        return false;
    }
    const std::optional<std::string> typed = DecodeMonitorKeys(message.payload);
    if (!typed) {
        return false;
    }
    keys += *typed;
    return true;
}

// Reads what one monitor sent; false when it is to be dropped.
bool ReadFrom(Monitor& m, std::string& keys) {
    char buffer[kReadChunk];
    const ssize_t n = recv(m.fd, buffer, sizeof buffer, 0);
    if (n == 0) {
        return false;  // went away
    }
    if (n < 0) {
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    }
    m.reader.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    MonitorMessage message;
    for (;;) {
        switch (m.reader.Next(message)) {
            case MonitorReader::Status::NeedMore:
                return true;
            case MonitorReader::Status::Broken:
                return false;
            case MonitorReader::Status::Message:
                if (!Handle(m, message, keys)) {
                    return false;
                }
                break;
        }
    }
}

void CloseListener(Server& server) {
    if (server.listenFd < 0) {
        return;
    }
    close(server.listenFd);
    server.listenFd = -1;
    // Remove the name only while it is still our socket: a door that
    // started on this node after us may have replaced it.
    struct stat st {};
    if (fstatat(server.dirFd, server.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(st.st_mode) && st.st_ino == server.inode && st.st_dev == server.device) {
        unlinkat(server.dirFd, server.name.c_str(), 0);
    }
    close(server.dirFd);
    server.dirFd = -1;
    server.name.clear();
    server.path.clear();
}

// Whether a door listens at `path` now.
bool SomeoneListens(const sockaddr_un& address) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    const bool live =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return live;
}

// Binds `fd` to `name` in the directory open as `dirFd`, with mode 0600 from
// the umask (never a chmod of a path), replacing a stale socket (one no door
// listens on any more). Empty on success, else why not; `shown` names the
// socket in what is said.
std::string BindReplacingStale(int fd, int dirFd, const std::string& name,
                               const std::string& shown) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string reach = PathInOpenDir(dirFd, name);
    if (reach.size() >= sizeof address.sun_path) {
        return shown + ": the path is too long for a socket";
    }
    std::memcpy(address.sun_path, reach.c_str(), reach.size() + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const mode_t previous = umask(0177);
        const int rc = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const int error = errno;
        umask(previous);
        if (rc == 0) {
            return {};
        }
        if (error != EADDRINUSE || attempt > 0) {
            return shown + ": " + std::strerror(error);
        }
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode)) {
            return shown + " is in the way (not a socket)";
        }
        if (SomeoneListens(address)) {
            return shown + ": another door of this game directory and node is running";
        }
        unlinkat(dirFd, name.c_str(), 0);  // left by a door that was killed
    }
    return shown + ": cannot be bound";
}

}  // namespace

std::string MonitorServer::Start(const MonitorCallInfo& info) {
    Server& server = *state_;
    Stop();
    if (info.disabled) {
        return {};
    }
    const std::string& dir = info.socketDir;
    std::string why;
    const int dirFd = OpenMonitorDir(dir, true, why);
    if (dirFd < 0) {
        return why;
    }
    const std::optional<std::string> key = GameDirKeyOf(".");
    if (!key) {
        why = std::string("the game directory: ") + std::strerror(errno);
        close(dirFd);
        return why;
    }
    const std::string name = MonitorSocketName(*key, info.node);
    const std::string path = dir + "/" + name;
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        close(dirFd);
        return path + ": the path is too long for a socket";
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        close(dirFd);
        return why;
    }
    if (why = BindReplacingStale(fd, dirFd, name, path); !why.empty()) {
        close(fd);
        close(dirFd);
        return why;
    }
    struct stat st {};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        listen(fd, kListenBacklog) != 0) {
        why = path + ": " + std::strerror(errno);
        close(fd);
        unlinkat(dirFd, name.c_str(), 0);
        close(dirFd);
        return why;
    }
    server.listenFd = fd;
    server.dirFd = dirFd;
    server.name = name;
    server.path = path;
    server.inode = st.st_ino;
    server.device = st.st_dev;
    server.info = info;
    server.started = server.clock->Now();
    server.lastActivity = NowSeconds(*server.clock);
    server.acceptPaused = false;
    return {};
}

void MonitorServer::Stop() {
    Server& server = *state_;
    const std::string bye = EncodeMonitorBye();
    for (auto& m : server.monitors) {
        // A last word when the socket takes it; nobody is waited for.
        if (m->pending.empty()) {
            (void)!send(m->fd, bye.data(), bye.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        close(m->fd);
    }
    server.monitors.clear();
    CloseListener(server);
}

std::string MonitorServer::Path() const {
    const Server& server = *state_;
    return server.path;
}

int MonitorServer::Watching() const {
    const Server& server = *state_;
    return static_cast<int>(std::count_if(server.monitors.begin(), server.monitors.end(),
                                          [](const auto& m) { return m->attached; }));
}

bool MonitorServer::Connected() const {
    return !state_->monitors.empty();
}

void MonitorServer::WaitFds(std::vector<int>& fds) const {
    const Server& server = *state_;
    if (server.listenFd >= 0 && !server.acceptPaused) {
        fds.push_back(server.listenFd);
    }
    for (const auto& m : server.monitors) {
        fds.push_back(m->fd);
    }
}

void MonitorServer::WriteFds(std::vector<int>& fds) const {
    const Server& server = *state_;
    for (const auto& m : server.monitors) {
        if (m->attached && !m->pending.empty() && !m->broken) {
            fds.push_back(m->fd);
        }
    }
}

void MonitorServer::Service(const std::vector<int>& readyFds, std::string& keys) {
    Server& server = *state_;
    if (server.listenFd < 0 || readyFds.empty()) {
        return;
    }
    const auto ready = [&](int fd) {
        return std::find(readyFds.begin(), readyFds.end(), fd) != readyFds.end();
    };
    for (size_t i = 0; i < server.monitors.size();) {
        Monitor& m = *server.monitors[i];
        if (ready(m.fd)) {
            std::string fromThis;
            if (!ReadFrom(m, fromThis)) {
                Drop(server, i);
                continue;  // keys of a monitor that broke the protocol are not used
            }
            keys += fromThis;
            if (m.attached && !m.pending.empty() && FlushPending(m) && m.needFrame) {
                // Caught up: the screen as it is now, whole.
                Send(m, EncodeMonitorFrame(server.screen));
                m.last = server.screen;
                m.needFrame = !m.pending.empty();
            }
            if (m.broken) {
                Drop(server, i);
                continue;
            }
        }
        ++i;
    }
    if (ready(server.listenFd)) {
        AcceptAll(server);
    }
}

void MonitorServer::Draw(const ScreenFrame& cells, int cursorColumn, int cursorRow) {
    Server& server = *state_;
    if (server.monitors.empty()) {
        return;
    }
    MonitorScreen now;
    now.cells = cells;
    now.cursorColumn = std::clamp(cursorColumn, 1, kScreenColumns);
    now.cursorRow = std::clamp(cursorRow, 1, kScreenRows);
    const int64_t seconds = NowSeconds(*server.clock);
    for (size_t i = 0; i < server.monitors.size();) {
        Monitor& m = *server.monitors[i];
        if (m.broken) {
            Drop(server, i);
            continue;
        }
        if (!m.attached) {
            if (seconds >= AttachDue(m)) {
                Drop(server, i);
                continue;
            }
            ++i;
            continue;
        }
        if (!FlushPending(m)) {
            if (seconds - m.behindSince > kBehindLimitSeconds) {
                Drop(server, i);
                continue;
            }
            m.needFrame = true;  // what it missed comes as one whole frame
            ++i;
            continue;
        }
        const std::string message =
            m.needFrame ? EncodeMonitorFrame(now) : EncodeMonitorChanges(m.last, now);
        if (!message.empty()) {
            Send(m, message);
            m.needFrame = !m.pending.empty();
        }
        m.last = now;
        ++i;
    }
    server.screen = now;
}

int MonitorServer::TimeoutMs() const {
    const Server& server = *state_;
    int64_t due = -1;
    for (const auto& m : server.monitors) {
        if (!m->attached && (due < 0 || AttachDue(*m) < due)) {
            due = AttachDue(*m);
        }
    }
    if (due < 0) {
        return -1;
    }
    const int64_t left = due - NowSeconds(*server.clock);
    return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 3600) * 1000);
}

void MonitorServer::DropLate() {
    Server& server = *state_;
    const int64_t seconds = NowSeconds(*server.clock);
    for (size_t i = 0; i < server.monitors.size();) {
        if (!server.monitors[i]->attached && seconds >= AttachDue(*server.monitors[i])) {
            Drop(server, i);
            continue;
        }
        ++i;
    }
}

void MonitorServer::NoteActivity() {
    Server& server = *state_;
    if (server.listenFd >= 0) {
        server.lastActivity = NowSeconds(*server.clock);
    }
}

MonitorServer::MonitorServer(Clock& clock) : state_(std::make_unique<MonitorServerState>(clock)) {}

MonitorServer::~MonitorServer() {
    Stop();
}
