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

#include "link/Link.h"
#include "link/LinkEditingKeys.h"
#include "link/LinkState.h"
#include "link/PortBinding.h"
#include "link/Serial.h"
#include "link/Telnet.h"
#include "link/UucpLock.h"
#include "os/CallLog.h"
#include "os/FailureText.h"

LinkState OpenLink;

namespace {

// Why the last LinkOpen failed.
std::string OpenFailure;

// What the call log says about the open link: its binding, what it turned
// out to be, and the device's options.
std::string Describe(const PortBinding& binding) {
    std::string text = binding.isDefault ? binding.device : binding.value;
    if (OpenLink.telnet) {
        text += " (telnet)";
    } else if (OpenLink.kind == LinkKind::Serial) {
        text += OpenLink.serial.hasModemLines ? " (serial line)" : " (serial line, no modem lines)";
    } else if (OpenLink.inSocket) {
        text += " (socket)";
    } else if (isatty(OpenLink.inFd) == 1) {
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
bool IsTcpSocket(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
        return false;
    }
    sockaddr_storage address = {};
    length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}
// "fd:<k>" with k a decimal number of an open descriptor; -1 otherwise.
int ParseDescriptor(const char* binding) {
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
    return fcntl(fd, F_GETFL) >= 0 ? fd : -1;
}
void MakeNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) != 0) {
        return;
    }
    OpenLink.savedFlags.push_back({fd, flags});
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}
void PutBackFlags() {
    for (auto it = OpenLink.savedFlags.rbegin(); it != OpenLink.savedFlags.rend(); ++it) {
        fcntl(it->fd, F_SETFL, it->flags);
    }
    OpenLink.savedFlags.clear();
}
void PrepareShared(int fd, bool* isSocket) {
    *isSocket = IsSocket(fd);
    if (!*isSocket) {
        MakeNonBlocking(fd);
    }
}
bool OpenStdio() {
    if (fcntl(0, F_GETFL) < 0 || fcntl(1, F_GETFL) < 0) {
        OpenFailure = "stdio: standard input or output is closed";
        return false;
    }
    OpenLink.inFd = 0;
    OpenLink.outFd = 1;
    struct stat in;
    struct stat out;
    OpenLink.sameFile = fstat(0, &in) == 0 && fstat(1, &out) == 0 && in.st_dev == out.st_dev &&
                        in.st_ino == out.st_ino;
    OpenLink.rawTerminal = TerminalMakeRaw(0, &OpenLink.savedTerminal);
    PrepareShared(0, &OpenLink.inSocket);
    PrepareShared(1, &OpenLink.outSocket);
    return true;
}
bool OpenDescriptor(const char* binding) {
    int fd = ParseDescriptor(binding);
    if (fd < 0) {
        OpenFailure = DescribeFailure("use", std::string(binding), EBADF);
        return false;
    }
    OpenLink.inFd = fd;
    OpenLink.outFd = fd;
    PrepareShared(fd, &OpenLink.inSocket);
    OpenLink.outSocket = OpenLink.inSocket;
    if (OpenLink.inSocket && IsTcpSocket(fd)) {
        if (!TelnetBegin()) {
            OpenFailure = std::string(binding) + ": the telnet protocol could not start";
            return false;
        }
        OpenLink.telnet = true;
    }
    return true;
}
// The UUCP lock first, so that a line another program announced is never
// opened; then the device itself, which refuses a line held in exclusive
// mode or locked by its holder.
bool OpenSerial(const PortBinding& binding, int32_t speed) {
    const std::string& path = binding.device;
    const UucpLockOutcome lock = UucpLockTake(UucpLockDirectory(), path);
    switch (lock.result) {
        case UucpLockResult::Taken:
            OpenLink.uucpLock = lock.path;
            break;
        case UucpLockResult::HeldBy:
            OpenFailure = lock.holder > 0 ? "port in use by pid " + std::to_string(lock.holder)
                                          : "port in use (" + lock.path + " is being made)";
            return false;
        case UucpLockResult::Failed:
            OpenFailure = DescribeFailure(lock.failedAt == lock.path ? "lock" : "create",
                                          lock.failedAt, lock.error);
            return false;
    }
    SerialOptions options;
    options.noCarrier = binding.noCarrier;
    options.noFlow = binding.noFlow;
    if (!SerialOpen(path, speed, options, &OpenLink.serial, &OpenFailure)) {
        return false;
    }
    OpenLink.inFd = OpenLink.serial.fd;
    OpenLink.outFd = OpenLink.serial.fd;
    return true;
}
}  // namespace

bool LinkOpen(int port, int32_t speed) {
    LinkClose();
    OpenFailure.clear();
    LinkKind kind = LinkKindForPort(port);
    const PortBinding binding = PortBindingOf(port);
    bool ok = false;
    switch (kind) {
        case LinkKind::Stdio:
            ok = OpenStdio();
            break;
        case LinkKind::Descriptor:
            ok = binding.kind == BindingKind::Descriptor && OpenDescriptor(binding.value.c_str());
            break;
        case LinkKind::Serial:
            ok = OpenSerial(binding, speed);
            break;
        case LinkKind::Closed:
            break;
    }
    OpenLink.kind = kind;
    if (!ok) {
        if (OpenFailure.empty())
            OpenFailure = binding.kind == BindingKind::Invalid
                              ? binding.error
                              : "COM" + std::to_string(port) + " is bound to nothing";
        OpenFailure += " (" + PortBindingOrigin(binding) + ")";
        const std::string failure = OpenFailure;
        CallLogDebug("link: open failed: " + failure);
        LinkClose();
        OpenFailure = failure;
        return false;
    }
    OpenLink.description = Describe(binding);
    CallLogDebug("link: opened " + OpenLink.description);
    OpenLink.lost = false;
    LinkSend();  // the opening negotiation of a telnet link
    LinkChooseCharacterSet(port);
    return true;
}
void LinkClose() {
    LinkEditingKeysReset();
    if (OpenLink.kind != LinkKind::Closed && !OpenLink.lost) {
        LinkSend();  // what the OS takes at once; the flush before waited for the rest
    }
    if (OpenLink.telnet) {
        TelnetEnd();
    }
    if (OpenLink.kind == LinkKind::Serial) {
        if (!OpenLink.lost) {
            LinkDrain();
        }
        // What was dropped must not hold up the close while the device
        // waits for a line that takes nothing.
        if (OpenLink.abandoned) {
            SerialDropOutput(OpenLink.serial);
        }
        SerialClose(&OpenLink.serial);
    }
    if (OpenLink.rawTerminal) {
        TerminalRestore(0, OpenLink.savedTerminal);
    }
    PutBackFlags();
    UucpLockRelease(OpenLink.uucpLock);
    if (!OpenLink.description.empty())
        CallLogDebug("link: closed " + OpenLink.description);
    OpenLink = LinkState();
}
LinkKind LinkOpenKind() {
    return OpenLink.kind;
}
const std::string& LinkOpenFailure() {
    return OpenFailure;
}
const std::string& LinkDescription() {
    return OpenLink.description;
}
bool LinkSetSpeed(int32_t speed) {
    if (OpenLink.kind != LinkKind::Serial) {
        return OpenLink.kind != LinkKind::Closed;
    }
    return SerialSetSpeed(OpenLink.serial, speed);
}
