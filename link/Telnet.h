// The telnet protocol on a TCP link: received bytes lose their IAC commands
// and subnegotiations, IAC IAC becomes one 255, CR NUL and CR LF become one
// CR; sent bytes have 255 doubled. At the start the door offers to echo and
// to suppress go-ahead and asks the client to suppress go-ahead, so that a
// plain telnet client sends each key at once and does not echo it itself.
// Used only by the link (link/), which holds one session per open link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TelnetSession {
  public:
    TelnetSession();
    ~TelnetSession();
    TelnetSession(TelnetSession&&) noexcept;
    TelnetSession& operator=(TelnetSession&&) noexcept;
    TelnetSession(const TelnetSession&) = delete;
    TelnetSession& operator=(const TelnetSession&) = delete;

    // Starts a session (ending one begun before); the opening negotiation
    // waits in the wire bytes. False when no session could be made.
    bool Begin();
    void End();
    // Decodes `count` received bytes into `out` (room for `count` bytes: the
    // result is never longer). Answers to the client's requests join the
    // wire bytes. Returns the number of data bytes; 0 without a session.
    size_t Decode(const uint8_t* in, size_t count, uint8_t* out);
    // Adds `count` data bytes to the wire bytes, 255 doubled.
    void Encode(const uint8_t* data, size_t count);
    // The bytes waiting to go on the wire, handed over and forgotten.
    std::string TakeWire();

    // What libtelnet's callback writes to (Telnet.cpp); kept on the heap so
    // that its address stays the same when the session moves.
    struct State;

  private:
    std::unique_ptr<State> state_;
};
