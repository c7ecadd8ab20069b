// The comm driver over the caller's link. The resident-driver path is a link
// the BBS owns (stdio or an inherited descriptor); the internal path is a
// serial device the driver opens itself. Both fill the same receive ring
// from the OS, with no thread: whenever the program asks for data or waits.
// Output is appended to the link's queue and reaches the OS in large writes:
// in every pass of the one wait, and whenever a screenful has collected.
#include "call/Comm.h"

#include <array>
#include <cstdint>

#include "link/Link.h"
#include "os/ExitChain.h"
#include "os/FileLock.h"
#include "os/Signals.h"

// Temporary, until the call holds the link (see call/Comm.h).
Link CallerLink;

bool FossilActive = false;
bool PortOpen = false;
uint16_t PortIndex = 0;
uint8_t ReceiveBuffer[kReceiveBufferSize];
uint16_t ReceiveHead = 0;
uint16_t ReceiveTail = 0;

namespace {

struct SpeedCode {
    uint16_t speedByTen;
    uint8_t code;
};

// Speed in bits 7-5, 8N1 (00011b) in bits 4-0.
constexpr std::array<SpeedCode, 8> kFossilSpeedCodes = {{
    {30, 0x43},
    {60, 0x63},
    {120, 0x83},
    {240, 0xA3},
    {480, 0xC3},
    {960, 0xE3},
    {1920, 0x03},
    {3840, 0x23},
}};

// Why the last CommOpen failed.
std::string openFailure;

void ResetRing() {
    ReceiveHead = 0;
    ReceiveTail = 0;
}

bool IsResident(LinkKind kind) {
    return kind == LinkKind::Stdio || kind == LinkKind::Descriptor;
}

// The resident driver answers when the port is bound to a link the BBS owns.
bool FossilOpen(int32_t speed, const PortBinding& binding) {
    PortIndex = static_cast<uint16_t>(static_cast<uint8_t>(binding.port - 1));
    if (!IsResident(LinkKindOf(binding)) || !CallerLink.Open(binding, speed)) {
        return false;
    }
    ResetRing();
    FossilActive = true;
    CommSetSpeed(speed);
    return true;
}

bool UartOpen(int32_t speed, const PortBinding& binding) {
    if (PortOpen) {
        return true;
    }
    const int port = binding.port;
    ResetRing();
    PortIndex = static_cast<uint16_t>(static_cast<uint8_t>(port - 1));
    PortOpen = false;
    if (port == 0 || LinkKindOf(binding) != LinkKind::Serial) {
        return false;
    }
    if (UartDivisor(speed) == 0) {
        openFailure = "COM" + std::to_string(port) + ": the internal driver takes no speed of " +
                      std::to_string(speed) + " bps";
        return false;
    }
    return CallerLink.Open(binding, speed);
}

}  // namespace

bool CommOpen(int32_t speed, const PortBinding& binding) {
    FossilActive = false;
    openFailure.clear();
    if (FossilOpen(speed, binding)) {
        PortOpen = true;
        return true;
    }
    if (UartOpen(speed, binding)) {
        PortOpen = true;
        return true;
    }
    if (openFailure.empty()) {
        // A binding that names no link is refused by the link, which says why.
        if (LinkKindOf(binding) == LinkKind::Closed)
            CallerLink.Open(binding, speed);
        openFailure = CallerLink.OpenFailure();
    }
    return false;
}

const std::string& CommOpenFailure() {
    return openFailure;
}

void CommClose() {
    if (!PortOpen) {
        return;
    }
    CommFlushOutput();
    CallerLink.Close();
    PortOpen = false;
}

void CommFlushOutput() {
    if (PortOpen) {
        CallerLink.Send();
    }
}

void CommAbandonOutput() {
    if (PortOpen) {
        CallerLink.Abandon();
    }
}

void CommEndSoon() {
    if (PortOpen) {
        CallerLink.EndSoon();
    }
}

// With no port open there is no caller to hear: the local console runs with
// the carrier check off, and a port that failed to open ends the call.
bool CommCarrier() {
    return PortOpen && CallerLink.Carrier();
}

void CommWatchCarrier(bool fullLook) {
    if (!PortOpen) {
        return;
    }
    if (fullLook) {
        CallerLink.CheckCarrier();
    } else {
        CallerLink.WatchModem();
    }
}

bool CommDataReady() {
    if (!PortOpen) {
        return false;
    }
    if (ReceiveHead == ReceiveTail) {
        CommFillReceiveRing();
    }
    return ReceiveHead != ReceiveTail;
}

uint8_t CommReadByte() {
    uint8_t b = ReceiveBuffer[ReceiveTail];
    ReceiveTail = static_cast<uint16_t>((ReceiveTail + 1) % kReceiveBufferSize);
    return b;
}

bool CommRingHasRoom() {
    return (ReceiveHead + 1) % kReceiveBufferSize != ReceiveTail;
}

void CommFillReceiveRing() {
    // A queue at its bound takes no more of the caller's bytes: they stay in
    // the OS until he reads again.
    if (!PortOpen || CallerLink.Queued() >= kLinkQueueBound) {
        return;
    }
    // At most two contiguous pieces: up to the end of the buffer, then from
    // 0 up to the slot before the tail. One slot always stays free.
    for (int piece = 0; piece < 2; ++piece) {
        size_t head = ReceiveHead;
        size_t tail = ReceiveTail;
        size_t end =
            head >= tail ? (tail == 0 ? kReceiveBufferSize - 1 : kReceiveBufferSize) : tail - 1;
        if (end <= head) {
            return;
        }
        size_t room = end - head;
        size_t got = CallerLink.Read(ReceiveBuffer + head, room);
        ReceiveHead = static_cast<uint16_t>((head + got) % kReceiveBufferSize);
        if (got < room) {
            return;
        }
    }
}

void CommSetSpeed(int32_t speed) {
    // The resident kinds have no speed of their own; the BBS set the line.
    if (PortOpen && !FossilActive) {
        CallerLink.SetSpeed(speed);
    }
}

void CommEndHook() {
    // Also on the resident path: the terminal modes of stdio must be put back
    // at every end.
    CommClose();
}

void CommInit() {
    InstallSignalHandlers();
    RegisterExitHandler(CommEndHook);
    PortOpen = false;
    // A caller who hangs up while the door waits for the shared lock ends
    // the wait too, not only the hang-up signals.
    SetLockWaitHangupProbe([] { return PortOpen && !CallerLink.CheckCarrier(); });
}

int CommInputFd() {
    return PortOpen ? CallerLink.InputFd() : -1;
}

int CommKeyTimeoutMs() {
    return PortOpen ? CallerLink.EditingKeyTimeoutMs() : -1;
}

std::string HexWord(uint16_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "0000";
    for (int position = 3; position >= 0; --position) {
        text[static_cast<size_t>(position)] = kDigits[value % 16];
        value = static_cast<uint16_t>(value / 16);
    }
    return text;
}

uint8_t FossilSpeedCode(int32_t speed) {
    uint16_t byTen = static_cast<uint16_t>(speed / 10);
    for (const SpeedCode& entry : kFossilSpeedCodes) {
        if (entry.speedByTen == byTen) {
            return entry.code;
        }
    }
    return 0;
}

uint16_t UartDivisor(int32_t speed) {
    if (speed <= 0 || speed > 115200) {
        return 0;
    }
    return static_cast<uint16_t>(115200 / speed);
}

void ResetCommForTests() {
    CallerLink = Link{};
    FossilActive = false;
    PortOpen = false;
    PortIndex = 0;
    ResetRing();
}
