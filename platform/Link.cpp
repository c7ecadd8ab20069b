// The caller's link: which binding ZEVUR_COM<n> names, opening and closing
// it, reading what the OS has ready without waiting, writing with a bounded
// wait for room, and telling when the caller is gone.
//
// Descriptors the link did not open itself (stdio, fd:<k>) are shared with
// the BBS: a socket is used with MSG_DONTWAIT and keeps its flags; anything
// else is switched to non-blocking for the call and put back at close.
#include "platform/Link.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/Clock.h"
#include "platform/Serial.h"
#include "platform/Signals.h"
#include "platform/Telnet.h"

namespace {

// A send that makes no progress for this long means the caller is gone.
constexpr int64_t kSendStallLimitMs = 5 * 60 * 1000;
// Longest single sleep while waiting for room to send.
constexpr int kSendWaitSliceMs = 1000;

struct SavedFlags {
    int fd;
    int flags;
};

struct LinkState {
    LinkKind kind = LinkKind::Closed;
    int inFd = -1;
    int outFd = -1;
    bool inSocket = false;
    bool outSocket = false;
    bool sameFile = true;  // input and output are one file: one hang-up check
    bool telnet = false;
    bool lost = false;
    std::vector<SavedFlags> savedFlags;  // put back newest first
    bool rawTerminal = false;
    termios savedTerminal = {};
    SerialLine serial;
};

LinkState state;
uint8_t telnetScratch[4096];

const char* BindingOf(int port) {
    if (port <= 0) {
        return nullptr;
    }
    std::string name = "ZEVUR_COM" + std::to_string(port);
    return getenv(name.c_str());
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
    state.savedFlags.push_back({fd, flags});
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void PutBackFlags() {
    for (auto it = state.savedFlags.rbegin(); it != state.savedFlags.rend(); ++it) {
        fcntl(it->fd, F_SETFL, it->flags);
    }
    state.savedFlags.clear();
}

void PrepareShared(int fd, bool* isSocket) {
    *isSocket = IsSocket(fd);
    if (!*isSocket) {
        MakeNonBlocking(fd);
    }
}

bool OpenStdio() {
    if (fcntl(0, F_GETFL) < 0 || fcntl(1, F_GETFL) < 0) {
        return false;
    }
    state.inFd = 0;
    state.outFd = 1;
    struct stat in;
    struct stat out;
    state.sameFile = fstat(0, &in) == 0 && fstat(1, &out) == 0 && in.st_dev == out.st_dev &&
                     in.st_ino == out.st_ino;
    state.rawTerminal = TerminalMakeRaw(0, &state.savedTerminal);
    PrepareShared(0, &state.inSocket);
    PrepareShared(1, &state.outSocket);
    return true;
}

bool OpenDescriptor(const char* binding) {
    int fd = ParseDescriptor(binding);
    if (fd < 0) {
        return false;
    }
    state.inFd = fd;
    state.outFd = fd;
    PrepareShared(fd, &state.inSocket);
    state.outSocket = state.inSocket;
    if (state.inSocket && IsTcpSocket(fd)) {
        if (!TelnetBegin()) {
            return false;
        }
        state.telnet = true;
    }
    return true;
}

bool OpenSerial(int port, const char* binding, int32_t speed) {
    std::string path = binding != nullptr ? binding : "/dev/ttyS" + std::to_string(port - 1);
    if (!SerialOpen(path, speed, &state.serial)) {
        return false;
    }
    state.inFd = state.serial.fd;
    state.outFd = state.serial.fd;
    return true;
}

int64_t NowMs() {
    // Days from the civil date (proleptic Gregorian), so that differences
    // across midnight and month ends come out right.
    LocalDateTime t = ClockNow();
    int64_t y = t.month <= 2 ? t.year - 1 : t.year;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t mp = (t.month + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5 + t.day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = era * 146097 + doe;
    return (((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.hundredths * 10;
}

void LoseCarrier() {
    state.lost = true;
}

// Looks for a hang-up on `fd` without reading data away.
void CheckHangup(int fd, bool input, bool isSocket) {
    pollfd p = {fd, static_cast<short>(input ? (POLLIN | POLLRDHUP) : POLLOUT), 0};
    if (poll(&p, 1, 0) <= 0) {
        return;
    }
    if ((p.revents & (POLLERR | POLLNVAL)) != 0) {
        LoseCarrier();
        return;
    }
    if (input && isSocket && (p.revents & (POLLIN | POLLRDHUP | POLLHUP)) != 0) {
        uint8_t b;
        ssize_t r = recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            LoseCarrier();
        }
        return;
    }
    // A pipe or pty that hung up may still hold bytes; they are read first,
    // and the read that finds nothing more ends the call.
    if ((p.revents & POLLHUP) != 0 && (!input || (p.revents & POLLIN) == 0)) {
        LoseCarrier();
    }
}

ssize_t ReadSome(uint8_t* buffer, size_t capacity) {
    if (state.inSocket) {
        return recv(state.inFd, buffer, capacity, MSG_DONTWAIT);
    }
    return read(state.inFd, buffer, capacity);
}

ssize_t WriteSome(const uint8_t* data, size_t count) {
    if (state.outSocket) {
        return send(state.outFd, data, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return write(state.outFd, data, count);
}

bool SerialCarrierLow() {
    return state.kind == LinkKind::Serial && SerialCarrierDetect(state.serial) == 0;
}

// Waits a while for room to send. False when the caller is gone.
bool WaitForRoom(int64_t stalledSince) {
    if (HangupSignalled() || SerialCarrierLow()) {
        LoseCarrier();
        return false;
    }
    int64_t waited = NowMs() - stalledSince;
    if (waited >= kSendStallLimitMs) {
        LoseCarrier();
        return false;
    }
    int slice = kSendWaitSliceMs;
    if (waited >= 0 && kSendStallLimitMs - waited < slice) {
        slice = static_cast<int>(kSendStallLimitMs - waited);
    }
    pollfd p = {state.outFd, POLLOUT, 0};
    // The fake clock only moves when the program sleeps through the clock
    // source, so the descriptor is only tested and the sleep goes there.
    int ready = poll(&p, 1, FakeClockActive() ? 0 : slice);
    if (ready == 0 && FakeClockActive()) {
        ClockSleepMs(slice);
    }
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        LoseCarrier();
        return false;
    }
    return true;
}

// Writes every byte, waiting for room while the caller reads. Without a
// wait (`mayWait` false) it stops at the first refusal and reports how far it
// got in `written`.
bool WriteAll(const uint8_t* data, size_t count, bool mayWait, size_t* written) {
    size_t done = 0;
    int64_t stalledSince = -1;  // when the OS last refused, -1 while it takes bytes
    bool ok = true;
    while (done < count) {
        ssize_t r = WriteSome(data + done, count - done);
        if (r > 0) {
            done += static_cast<size_t>(r);
            stalledSince = -1;
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            LoseCarrier();  // EPIPE, EIO, ECONNRESET...
            ok = false;
            break;
        }
        if (!mayWait) {
            break;
        }
        int64_t now = NowMs();
        if (stalledSince < 0 || now < stalledSince) {
            stalledSince = now;  // a new stall, or the clock was set back
        }
        if (!WaitForRoom(stalledSince)) {
            ok = false;
            break;
        }
    }
    if (written != nullptr) {
        *written = done;
    }
    return ok;
}

// Sends the queued telnet bytes; only as much as goes at once unless
// `mayWait`.
bool SendWire(bool mayWait) {
    std::string& wire = TelnetWire();
    if (wire.empty()) {
        return true;
    }
    size_t written = 0;
    bool ok =
        WriteAll(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), mayWait, &written);
    wire.erase(0, ok ? written : wire.size());
    return ok;
}

}  // namespace

LinkKind LinkKindForPort(int port) {
    if (port <= 0) {
        return LinkKind::Closed;
    }
    const char* binding = BindingOf(port);
    if (binding == nullptr) {
        return LinkKind::Serial;
    }
    std::string value = binding;
    if (value == "stdio") {
        return LinkKind::Stdio;
    }
    if (value.rfind("fd:", 0) == 0) {
        return LinkKind::Descriptor;
    }
    if (!value.empty() && value[0] == '/') {
        return LinkKind::Serial;
    }
    return LinkKind::Closed;
}

bool LinkOpen(int port, int32_t speed) {
    LinkClose();
    LinkKind kind = LinkKindForPort(port);
    const char* binding = BindingOf(port);
    bool ok = false;
    switch (kind) {
        case LinkKind::Stdio:
            ok = OpenStdio();
            break;
        case LinkKind::Descriptor:
            ok = OpenDescriptor(binding);
            break;
        case LinkKind::Serial:
            ok = OpenSerial(port, binding, speed);
            break;
        case LinkKind::Closed:
            break;
    }
    state.kind = kind;
    if (!ok) {
        LinkClose();
        return false;
    }
    state.lost = false;
    if (state.telnet) {
        SendWire(false);
    }
    return true;
}

void LinkClose() {
    if (state.telnet) {
        if (!state.lost) {
            SendWire(false);
        }
        TelnetEnd();
    }
    if (state.kind == LinkKind::Serial) {
        if (!state.lost) {
            LinkDrain();
        }
        SerialClose(&state.serial);
    }
    if (state.rawTerminal) {
        TerminalRestore(0, state.savedTerminal);
    }
    PutBackFlags();
    state = LinkState();
}

LinkKind LinkOpenKind() {
    return state.kind;
}

bool LinkSetSpeed(int32_t speed) {
    if (state.kind != LinkKind::Serial) {
        return state.kind != LinkKind::Closed;
    }
    return SerialSetSpeed(state.serial, speed);
}

bool LinkCarrier() {
    if (state.kind == LinkKind::Closed) {
        return false;
    }
    if (state.lost) {
        return false;
    }
    if (HangupSignalled()) {
        LoseCarrier();
        return false;
    }
    if (state.kind == LinkKind::Serial) {
        int dcd = SerialCarrierDetect(state.serial);
        if (dcd >= 0) {
            if (dcd == 0) {
                LoseCarrier();
            }
            return !state.lost;
        }
    }
    CheckHangup(state.inFd, true, state.inSocket);
    if (!state.lost && !state.sameFile) {
        CheckHangup(state.outFd, false, state.outSocket);
    }
    return !state.lost;
}

size_t LinkRead(uint8_t* buffer, size_t capacity) {
    if (state.kind == LinkKind::Closed || state.lost) {
        return 0;
    }
    size_t produced = 0;
    while (produced < capacity) {
        uint8_t* target = state.telnet ? telnetScratch : buffer + produced;
        size_t room = capacity - produced;
        if (state.telnet && room > sizeof telnetScratch) {
            room = sizeof telnetScratch;
        }
        ssize_t r = ReadSome(target, room);
        if (r == 0) {
            LoseCarrier();  // EOF
            break;
        }
        if (r < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                LoseCarrier();  // EIO on a hung-up pty, ECONNRESET...
            }
            break;
        }
        if (state.telnet) {
            // Decoded bytes are never more than received ones, so they fit.
            produced += TelnetDecode(target, static_cast<size_t>(r), buffer + produced);
        } else {
            produced += static_cast<size_t>(r);
        }
    }
    if (state.telnet) {
        SendWire(false);  // answers to the client's negotiation
    }
    return produced;
}

bool LinkWrite(const uint8_t* data, size_t count) {
    if (state.kind == LinkKind::Closed || state.lost) {
        return false;
    }
    if (state.telnet) {
        TelnetEncode(data, count);
        return SendWire(true);
    }
    return WriteAll(data, count, true, nullptr);
}

int LinkInputFd() {
    return state.kind == LinkKind::Closed ? -1 : state.inFd;
}

void LinkDrain() {
    if (state.kind != LinkKind::Serial || state.serial.fd < 0) {
        return;
    }
    // Waits while the device still sends, bounded like any send: it ends
    // when the queue stops shrinking for the stall limit or carrier drops.
    size_t queued = SerialOutputQueued(state.serial);
    int64_t stalledSince = NowMs();
    while (queued > 0 && LinkCarrier()) {
        ClockSleepMs(20);
        size_t now = SerialOutputQueued(state.serial);
        if (now < queued) {
            stalledSince = NowMs();
        } else if (NowMs() - stalledSince >= kSendStallLimitMs) {
            LoseCarrier();
            break;
        }
        queued = now;
    }
}
