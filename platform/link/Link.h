// The caller's link as the OS offers it. COM port n is bound by the variable
// ZEVUR_COM<n>: "stdio" (the BBS redirected standard input and output),
// "fd:<k>" (a descriptor the BBS handed over; telnet on a TCP socket), a
// device path (a serial line through termios), or, when unset,
// /dev/ttyS<n-1>. The comm driver (term/Comm) is the only user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/CharacterSet.h"

enum class LinkKind { Closed, Stdio, Descriptor, Serial };

// What ZEVUR_COM<port> names, without opening anything.
LinkKind LinkKindForPort(int port);
// Opens the binding of `port`. Serial devices are set to 8N1 at `speed`
// (false when termios has no such speed). The resident kinds (stdio, fd)
// ignore the speed. Returns false when nothing could be opened.
bool LinkOpen(int port, int32_t speed);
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
// time: platform/link/LinkEditingKeys). Bytes that do not fit stay in
// the OS buffer.
size_t LinkRead(uint8_t* buffer, size_t capacity);
// Writes all bytes (as UTF-8 to a UTF-8 caller; 255 doubled on a telnet
// link), waiting for room while the caller reads; false when carrier is lost
// meanwhile.
bool LinkWrite(const uint8_t* data, size_t count);
// The wait of a send that the caller's side refuses for now: it waits up to
// `timeoutMs` for room on `outFd` while keeping the local console alive, and
// returns false when the call was ended meanwhile (the sysop's F6), which
// drops the rest of the text and every later one. Without one, the send
// waits on the descriptor alone.
using LinkStalledWait = bool (*)(int outFd, int timeoutMs);
void LinkSetStalledWait(LinkStalledWait wait);
// Descriptor to poll for received bytes; -1 when closed.
int LinkInputFd();
// Waits until the OS has sent everything written (serial lines); nothing on
// other links.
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
