// The telnet protocol on a TCP link: received bytes lose their IAC commands
// and subnegotiations, IAC IAC becomes one 255, CR NUL and CR LF become one
// CR; sent bytes have 255 doubled. At the start the door offers to echo and
// to suppress go-ahead and asks the client to suppress go-ahead, so that a
// plain telnet client sends each key at once and does not echo it itself.
// One session at a time; used only by the link (link/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Starts a session; the opening negotiation is queued in TelnetWire().
// False when no session could be made.
bool TelnetBegin();
void TelnetEnd();
// Decodes `count` received bytes into `out` (room for `count` bytes: the
// result is never longer). Answers to the client's requests are queued in
// TelnetWire(). Returns the number of data bytes.
size_t TelnetDecode(const uint8_t* in, size_t count, uint8_t* out);
// Queues `count` data bytes for sending, 255 doubled.
void TelnetEncode(const uint8_t* data, size_t count);
// Bytes waiting to go on the wire; the link removes what it has written.
std::string& TelnetWire();
