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

void ResetRing(CommPort& port) {
    port.head = 0;
    port.tail = 0;
}

bool IsResident(LinkKind kind) {
    return kind == LinkKind::Stdio || kind == LinkKind::Descriptor;
}

// The resident driver answers when the port is bound to a link the BBS owns.
bool FossilOpen(CommPort& port, int32_t speed, const PortBinding& binding) {
    port.portIndex = static_cast<uint16_t>(static_cast<uint8_t>(binding.port - 1));
    if (!IsResident(LinkKindOf(binding)) || !port.link.Open(binding, speed)) {
        return false;
    }
    ResetRing(port);
    port.fossilActive = true;
    CommSetSpeed(port, speed);
    return true;
}

bool UartOpen(CommPort& port, int32_t speed, const PortBinding& binding) {
    if (port.portOpen) {
        return true;
    }
    const int number = binding.port;
    ResetRing(port);
    port.portIndex = static_cast<uint16_t>(static_cast<uint8_t>(number - 1));
    port.portOpen = false;
    if (number == 0 || LinkKindOf(binding) != LinkKind::Serial) {
        return false;
    }
    if (UartDivisor(speed) == 0) {
        port.openFailure = "COM" + std::to_string(number) +
                           ": the internal driver takes no speed of " + std::to_string(speed) +
                           " bps";
        return false;
    }
    return port.link.Open(binding, speed);
}

}  // namespace

bool CommOpen(CommPort& port, int32_t speed, const PortBinding& binding) {
    port.fossilActive = false;
    port.openFailure.clear();
    if (FossilOpen(port, speed, binding)) {
        port.portOpen = true;
        return true;
    }
    if (UartOpen(port, speed, binding)) {
        port.portOpen = true;
        return true;
    }
    if (port.openFailure.empty()) {
        // A binding that names no link is refused by the link, which says why.
        if (LinkKindOf(binding) == LinkKind::Closed)
            port.link.Open(binding, speed);
        port.openFailure = port.link.OpenFailure();
    }
    return false;
}

const std::string& CommOpenFailure(CommPort& port) {
    return port.openFailure;
}

void CommClose(CommPort& port) {
    if (!port.portOpen) {
        return;
    }
    CommFlushOutput(port);
    port.link.Close();
    port.portOpen = false;
}

void CommFlushOutput(CommPort& port) {
    if (port.portOpen) {
        port.link.Send();
    }
}

void CommAbandonOutput(CommPort& port) {
    if (port.portOpen) {
        port.link.Abandon();
    }
}

void CommEndSoon(CommPort& port) {
    if (port.portOpen) {
        port.link.EndSoon();
    }
}

// With no port open there is no caller to hear: the local console runs with
// the carrier check off, and a port that failed to open ends the call.
bool CommCarrier(CommPort& port) {
    return port.portOpen && port.link.Carrier();
}

void CommWatchCarrier(CommPort& port, bool fullLook) {
    if (!port.portOpen) {
        return;
    }
    if (fullLook) {
        port.link.CheckCarrier();
    } else {
        port.link.WatchModem();
    }
}

bool CommDataReady(CommPort& port) {
    if (!port.portOpen) {
        return false;
    }
    if (port.head == port.tail) {
        CommFillReceiveRing(port);
    }
    return port.head != port.tail;
}

uint8_t CommReadByte(CommPort& port) {
    uint8_t b = port.ring[port.tail];
    port.tail = static_cast<uint16_t>((port.tail + 1) % kReceiveBufferSize);
    return b;
}

bool CommRingHasRoom(CommPort& port) {
    return (port.head + 1) % kReceiveBufferSize != port.tail;
}

void CommFillReceiveRing(CommPort& port) {
    // A queue at its bound takes no more of the caller's bytes: they stay in
    // the OS until he reads again.
    if (!port.portOpen || port.link.Queued() >= kLinkQueueBound) {
        return;
    }
    // At most two contiguous pieces: up to the end of the buffer, then from
    // 0 up to the slot before the tail. One slot always stays free.
    for (int piece = 0; piece < 2; ++piece) {
        size_t head = port.head;
        size_t tail = port.tail;
        size_t end =
            head >= tail ? (tail == 0 ? kReceiveBufferSize - 1 : kReceiveBufferSize) : tail - 1;
        if (end <= head) {
            return;
        }
        size_t room = end - head;
        size_t got = port.link.Read(port.ring.data() + head, room);
        port.head = static_cast<uint16_t>((head + got) % kReceiveBufferSize);
        if (got < room) {
            return;
        }
    }
}

void CommSetSpeed(CommPort& port, int32_t speed) {
    // The resident kinds have no speed of their own; the BBS set the line.
    if (port.portOpen && !port.fossilActive) {
        port.link.SetSpeed(speed);
    }
}

void CommEndHook(CommPort& port) {
    // Also on the resident path: the terminal modes of stdio must be put back
    // at every end.
    CommClose(port);
}

void CommInit(CommPort& port) {
    InstallSignalHandlers();
    RegisterExitHandler([&port] { CommEndHook(port); });
    port.portOpen = false;
    // A caller who hangs up while the door waits for the shared lock ends
    // the wait too, not only the hang-up signals.
    SetLockWaitHangupProbe([&port] { return port.portOpen && !port.link.CheckCarrier(); });
}

int CommInputFd(CommPort& port) {
    return port.portOpen ? port.link.InputFd() : -1;
}

int CommKeyTimeoutMs(CommPort& port) {
    return port.portOpen ? port.link.EditingKeyTimeoutMs() : -1;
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
