// The caller's link as the OS offers it. COM port n is bound by the variable
// ZEVUR_COM<n>: "stdio" (the BBS redirected standard input and output),
// "fd:<k>" (a descriptor the BBS handed over; telnet on a TCP socket), a
// device path (a serial line through termios), or, when unset,
// /dev/ttyS<n-1>. The comm driver (call/Comm) is the only user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/PortBinding.h"
#include "text/CharacterSet.h"

enum class LinkKind { Closed, Stdio, Descriptor, Serial };

// What a binding names, without opening anything.
LinkKind LinkKindOf(const PortBinding& binding);
// Opens the link `binding` names. Serial devices are set to 8N1 at `speed`
// (false when termios has no such speed). The resident kinds (stdio, fd)
// ignore the speed. The caller's character set comes from the binding's
// own setting. Returns false when nothing could be opened.
bool LinkOpen(const PortBinding& binding, int32_t speed);
// Puts back what open changed (terminal modes, device settings, modem
// lines) and closes what the link opened itself. Nothing when closed.
void LinkClose();
LinkKind LinkOpenKind();
// Why the last LinkOpen failed, with how the port was chosen:
// "open /dev/ttyUSB9: No such file or directory (ZEVUR_COM1=/dev/ttyUSB9)",
// "port in use by pid 812 (ZEVUR_COM1=/dev/ttyUSB0)".
const std::string& LinkOpenFailure();
// The open link for the call log: "fd:3 (telnet)", "/dev/ttyUSB0 (serial
// line)"; "" when closed.
const std::string& LinkDescription();
// Changes the speed of an open serial line (false when termios has no such
// speed); the resident kinds have none and report true.
bool LinkSetSpeed(int32_t speed);

// False once the caller is known to be gone: a read, write or wait saw EOF,
// POLLHUP, EPIPE, EIO or ECONNRESET; DCD was seen low on a serial line;
// SIGHUP or SIGTERM arrived; a send made no progress for five minutes.
// Stays false. Answers from that state, without a system call.
bool LinkCarrier();
// Looks at a serial line's DCD (nothing on other kinds, whose hang-ups the
// waits and reads report); called at every wait. Returns LinkCarrier().
bool LinkWatchModem();
// Looks now, without reading data away: DCD on a serial line, a hang-up on
// the descriptors otherwise. Returns LinkCarrier().
bool LinkCheckCarrier();
// Reads what the OS has ready, without waiting, into `buffer` (at most
// `capacity` bytes, after telnet decoding on a telnet link, as code page 437
// keys from a UTF-8 caller, DEL as Backspace, a cursor or editing key's
// sequence as nothing and Delete's as Backspace, a lone Esc after its escape
// time: link/LinkEditingKeys). Bytes that do not fit stay in
// the OS buffer.
size_t LinkRead(uint8_t* buffer, size_t capacity);
// The output queue. Everything the caller is to get is appended to it in
// order, encoded for his terminal (as UTF-8 to a UTF-8 caller; 255 doubled
// on a telnet link, whose answers to the client's negotiation join it too);
// only LinkSend takes bytes out, and nothing ever waits inside either.
//
// The bound of the queue: the door's writers wait for room (in the one wait
// of the call) before they would pass it, and the caller's bytes are not read
// while it is reached, so a caller who never reads cannot make it grow
// further (one read's telnet answers at most).
inline constexpr size_t kLinkQueueBound = size_t{1} << 20;
// Appends `count` bytes; false (and nothing kept) when the link is closed,
// the caller is gone or the call was abandoned.
bool LinkAppend(const uint8_t* data, size_t count);
// Appends, then sends what the OS takes at once (LinkSend).
bool LinkWrite(const uint8_t* data, size_t count);
// Sends from the queue what the OS takes now, without waiting. A queue that
// has made no progress for five minutes is a stuck send: carrier lost.
// Returns LinkCarrier().
bool LinkSend();
// Bytes in the queue not yet handed to the OS.
size_t LinkQueued();
// Descriptor to poll for room while the queue holds bytes; -1 otherwise.
int LinkOutputFd();
// Milliseconds until the stuck-send limit of the queue, or the bound of a
// call that ends soon, runs out (0 when it has); -1 while the queue is empty.
int64_t LinkSendDeadlineMs();
// How often a wait must look at a serial line's DCD while output streams
// to it (no read reports its drop); -1 when there is no need.
int64_t LinkModemWatchMs();
// The call ends and waits for nobody: the queue and everything written from
// now on are dropped.
void LinkAbandon();
// True once the queue was dropped (LinkAbandon, or the bound of LinkEndSoon).
bool LinkAbandoned();
// The call ends soon (the sysop ended it): what the queue holds and what is
// written until the end still go to a caller who takes them, but once he has
// taken nothing for kLinkEndIdleMs (counted from this call at the earliest),
// or kLinkEndAllMs after this call, the queue and everything written later
// are dropped, as by LinkAbandon. The waits wake for that moment
// (LinkSendDeadlineMs). A second call changes nothing.
inline constexpr int64_t kLinkEndIdleMs = 2000;
inline constexpr int64_t kLinkEndAllMs = 10000;
void LinkEndSoon();
// Descriptor to poll for received bytes; -1 when closed.
int LinkInputFd();
// Waits until a serial line's device has sent everything handed to the OS,
// bounded like any send; nothing on other links. The queue itself is sent by
// the comm driver's flush, in the one wait.
void LinkDrain();

// The caller's character set, chosen when the link opened from
// ZEVUR_CHARSET<n>: cp437 (the default), utf8, or auto, which asks the
// terminal before anything else is sent. Cp437 while closed.
CharacterSet LinkCharacterSet();
// How it was chosen, for the sysop: "utf8", or for example "utf8 (auto:
// the terminal answered column 2)".
std::string LinkCharacterSetReport();
// True when ZEVUR_CHARSET<n> is set for the open link's port.
bool LinkCharacterSetNamed();
