// The comm driver: one small interface (open, close, flush, carrier, data
// ready, read, send) over the two paths, the resident driver (the BBS owns
// the line: stdio or an inherited descriptor) and the internal path (a serial
// device). Received bytes pass through the receive ring; bytes to the caller
// are appended to the link's output queue and reach the OS in large writes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "link/Link.h"
#include "link/PortBinding.h"

struct ComPortEntry {
    uint16_t base;
    uint8_t irq;
};
inline constexpr std::array<ComPortEntry, 4> ComPortTable = {{
    {0x03F8, 4},
    {0x02F8, 3},
    {0x03E8, 4},
    {0x02E8, 3},
}};

inline constexpr int kReceiveBufferSize = 8196;

// The driver's port: the caller's link and the receive ring. The call holds
// one (`Call::comm`). `fossilActive` and `portOpen` are written by CommOpen,
// CommClose and CommInit; `portIndex` by CommOpen and by the module's
// start-up (the COM port the game info names).
struct CommPort {
    explicit CommPort(Clock& clock) : link(clock) {}

    Link link;
    bool fossilActive = false;  // the resident driver answered
    bool portOpen = false;
    uint16_t portIndex = 0;  // the COM port, from 0
    // The receive ring: written by CommFillReceiveRing, read by CommReadByte.
    std::array<uint8_t, kReceiveBufferSize> ring{};
    uint16_t head = 0;        // next free slot
    uint16_t tail = 0;        // next byte to read
    std::string openFailure;  // why the last CommOpen failed
};

bool CommOpen(CommPort& port, int32_t speed, const PortBinding& binding);
// Why the last CommOpen returned false: the device or binding, the reason and
// how the port was chosen.
const std::string& CommOpenFailure(CommPort& port);
void CommClose(CommPort& port);
// Whether the caller is there, as the link last learned it (no system call).
bool CommCarrier(CommPort& port);
// Looks at what no read reports (a serial line's DCD); every wait calls it.
// `fullLook`: the wait does not watch the link (its remote side is off), so
// the descriptors are looked at too.
void CommWatchCarrier(CommPort& port, bool fullLook);
bool CommDataReady(CommPort& port);
uint8_t CommReadByte(CommPort& port);
// The call ends at once and waits for nobody: what the queue holds, and
// everything written from now on, is dropped.
void CommAbandonOutput(CommPort& port);
// The sysop ended the call: what the caller has not taken yet, and what is
// written until the end, still reaches him while he reads; once he has taken
// nothing for two seconds, or ten seconds after this, the rest is dropped
// and the writers and the end's flush wait no more.
void CommEndSoon(CommPort& port);
void CommSetSpeed(CommPort& port, int32_t speed);
void CommEndHook(CommPort& port);  // registered at start-up: closes a port still open
// Registers CommEndHook with the end-of-program chain and sets PortOpen 0.
void CommInit(CommPort& port);
// Hands the OS what the queue holds and it takes now, without waiting (every
// pass of the one wait begins and ends with it).
void CommFlushOutput(CommPort& port);
// Descriptor that becomes readable when the caller sends; -1 when none.
int CommInputFd(CommPort& port);
// Milliseconds until a caller's pending Esc settles into a key (the wait
// wakes for it); -1 when none is pending.
int CommKeyTimeoutMs(CommPort& port);

std::string HexWord(uint16_t value);

// Line settings the DOS driver used, kept as tables: the resident driver's
// speed code for a speed (0 when the table has none), the UART divisor
// (0 for a speed of 0 or above 115200, which the internal path refuses).
// Only the tests call FossilSpeedCode: here the BBS owns a resident line and
// sets its speed itself, but the table stays as the record of which speeds
// the resident driver took, pinned by the tests.
uint8_t FossilSpeedCode(int32_t speed);
uint16_t UartDivisor(int32_t speed);

// Moves bytes from the OS into the ring while it has room and the output
// queue is below its bound (tests call it directly; CommDataReady calls it).
void CommFillReceiveRing(CommPort& port);
bool CommRingHasRoom(CommPort& port);
