// Opening the caller's link per kind (stdio, an inherited descriptor with
// telnet on a TCP socket, a serial device) and putting back at close what
// opening changed.
//
// Descriptors the link did not open itself (stdio, fd:<k>) are shared with
// the BBS: a socket is used with MSG_DONTWAIT and keeps its flags; anything
// else is switched to non-blocking for the call and put back at close.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <utility>

#include "link/Link.h"
#include "link/LinkState.h"
#include "link/PortBinding.h"
#include "link/Serial.h"
#include "link/Telnet.h"
#include "link/UucpLock.h"
#include "os/CallLog.h"
#include "os/FailureText.h"

namespace {

// What the call log says about the open link: its binding, what it turned
// out to be, and the device's options.
std::string Describe(const LinkState& link, const PortBinding& binding) {
    std::string text = binding.isDefault ? binding.device : binding.value;
    if (link.telnet) {
        text += " (telnet)";
    } else if (link.kind == LinkKind::Serial) {
        text += link.serial.hasModemLines ? " (serial line)" : " (serial line, no modem lines)";
    } else if (link.inSocket) {
        text += " (socket)";
    } else if (isatty(link.inFd) == 1) {
        text += " (terminal)";
    } else {
        text += " (pipe or file)";
    }
    return text;
}

bool IsSocket(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}
// The address first: a local socket (the usual hand-over from a BBS on this
// machine) needs no look at its type.
bool IsTcpSocket(int fd) {
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6)) {
        return false;
    }
    int type = 0;
    length = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}
// "fd:<k>" with k a decimal number of an open descriptor, whose look is put
// in `info` (one fstat tells both that it is open and what it is); -1
// otherwise.
int ParseDescriptor(const char* binding, struct stat& info) {
    const char* digits = binding + 3;
    if (*digits == '\0') {
        return -1;
    }
    long value = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return -1;
        }
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) {
            return -1;
        }
    }
    int fd = static_cast<int>(value);
    return fstat(fd, &info) == 0 ? fd : -1;
}
void MakeNonBlocking(LinkState& link, int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) != 0) {
        return;
    }
    link.savedFlags.push_back({fd, flags});
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}
void PutBackFlags(LinkState& link) {
    for (auto it = link.savedFlags.rbegin(); it != link.savedFlags.rend(); ++it) {
        fcntl(it->fd, F_SETFL, it->flags);
    }
    link.savedFlags.clear();
}
void PrepareShared(LinkState& link, int fd, bool* isSocket) {
    *isSocket = IsSocket(fd);
    if (!*isSocket) {
        MakeNonBlocking(link, fd);
    }
}
bool OpenStdio(LinkState& link, std::string& failure) {
    if (fcntl(0, F_GETFL) < 0 || fcntl(1, F_GETFL) < 0) {
        failure = "stdio: standard input or output is closed";
        return false;
    }
    link.inFd = 0;
    link.outFd = 1;
    struct stat in;
    struct stat out;
    link.sameFile = fstat(0, &in) == 0 && fstat(1, &out) == 0 && in.st_dev == out.st_dev &&
                    in.st_ino == out.st_ino;
    link.rawTerminal = TerminalMakeRaw(0, &link.savedTerminal);
    PrepareShared(link, 0, &link.inSocket);
    PrepareShared(link, 1, &link.outSocket);
    return true;
}
bool OpenDescriptor(LinkState& link, const char* binding, std::string& failure) {
    struct stat info;
    int fd = ParseDescriptor(binding, info);
    if (fd < 0) {
        failure = DescribeFailure("use", std::string(binding), EBADF);
        return false;
    }
    link.inFd = fd;
    link.outFd = fd;
    link.inSocket = S_ISSOCK(info.st_mode);
    if (!link.inSocket)
        MakeNonBlocking(link, fd);
    link.outSocket = link.inSocket;
    if (link.inSocket && IsTcpSocket(fd)) {
        if (!link.telnetSession.Begin()) {
            failure = std::string(binding) + ": the telnet protocol could not start";
            return false;
        }
        link.telnet = true;
    }
    return true;
}
// The UUCP lock first, so that a line another program announced is never
// opened; then the device itself, which refuses a line held in exclusive
// mode or locked by its holder.
bool OpenSerial(LinkState& link, const PortBinding& binding, int32_t speed, std::string& failure) {
    const std::string& path = binding.device;
    const UucpLockOutcome lock = UucpLockTake(binding.uucpLockDir, path);
    switch (lock.result) {
        case UucpLockResult::Taken:
            link.uucpLock = lock.path;
            break;
        case UucpLockResult::HeldBy:
            failure = lock.holder > 0 ? "port in use by pid " + std::to_string(lock.holder)
                                      : "port in use (" + lock.path + " is being made)";
            return false;
        case UucpLockResult::Failed:
            failure = DescribeFailure(lock.failedAt == lock.path ? "lock" : "create", lock.failedAt,
                                      lock.error);
            return false;
    }
    SerialOptions options;
    options.noCarrier = binding.noCarrier;
    options.noFlow = binding.noFlow;
    if (!SerialOpen(path, speed, options, &link.serial, &failure)) {
        return false;
    }
    link.inFd = link.serial.fd;
    link.outFd = link.serial.fd;
    return true;
}
}  // namespace

bool Link::Open(const PortBinding& binding, int32_t speed) {
    Close();
    openFailure_.clear();
    const int port = binding.port;
    const LinkKind kind = LinkKindOf(binding);
    bool ok = false;
    switch (kind) {
        case LinkKind::Stdio:
            ok = OpenStdio(state_, openFailure_);
            break;
        case LinkKind::Descriptor:
            ok = binding.kind == BindingKind::Descriptor &&
                 OpenDescriptor(state_, binding.value.c_str(), openFailure_);
            break;
        case LinkKind::Serial:
            ok = OpenSerial(state_, binding, speed, openFailure_);
            break;
        case LinkKind::Closed:
            break;
    }
    state_.kind = kind;
    if (!ok) {
        if (openFailure_.empty())
            openFailure_ = binding.kind == BindingKind::Invalid
                               ? binding.error
                               : "COM" + std::to_string(port) + " is bound to nothing";
        openFailure_ += " (" + PortBindingOrigin(binding) + ")";
        const std::string failure = openFailure_;
        CallLogDebug("link: open failed: " + failure);
        Close();
        openFailure_ = failure;
        return false;
    }
    state_.description = Describe(state_, binding);
    CallLogDebug("link: opened " + state_.description);
    state_.lost = false;
    Send();  // the opening negotiation of a telnet link
    ChooseCharacterSet(binding);
    return true;
}
void Link::Close() {
    state_.editingKeys.Reset();
    if (state_.kind != LinkKind::Closed && !state_.lost) {
        Send();  // what the OS takes at once; the flush before waited for the rest
    }
    if (state_.telnet) {
        state_.telnetSession.End();
    }
    if (state_.kind == LinkKind::Serial) {
        if (!state_.lost) {
            Drain();
        }
        // What was dropped must not hold up the close while the device
        // waits for a line that takes nothing.
        if (state_.abandoned) {
            SerialDropOutput(state_.serial);
        }
        SerialClose(&state_.serial);
    }
    if (state_.rawTerminal) {
        TerminalRestore(0, state_.savedTerminal);
    }
    PutBackFlags(state_);
    UucpLockRelease(state_.uucpLock);
    if (!state_.description.empty())
        CallLogDebug("link: closed " + state_.description);
    state_ = LinkState();
}
LinkKind Link::OpenKind() const {
    return state_.kind;
}
const std::string& Link::OpenFailure() const {
    return openFailure_;
}
const std::string& Link::Description() const {
    return state_.description;
}
bool Link::SetSpeed(int32_t speed) {
    if (state_.kind != LinkKind::Serial) {
        return state_.kind != LinkKind::Closed;
    }
    return SerialSetSpeed(state_.serial, speed);
}

Link::Link(Clock& clock) : clock_(&clock) {}

Link::~Link() {
    Close();
}
Link::Link(Link&& other) noexcept
    : clock_(other.clock_),
      state_(std::exchange(other.state_, LinkState())),
      openFailure_(std::exchange(other.openFailure_, std::string())) {}
Link& Link::operator=(Link&& other) noexcept {
    if (this != &other) {
        Close();
        clock_ = other.clock_;
        state_ = std::exchange(other.state_, LinkState());
        openFailure_ = std::exchange(other.openFailure_, std::string());
    }
    return *this;
}
