// The caller's link as the OS offers it. COM port n is bound by the variable
// ZEVUR_COM<n>: "stdio" (the BBS redirected standard input and output),
// "fd:<k>" (a descriptor the BBS handed over; telnet on a TCP socket), a
// device path (a serial line through termios), or, when unset,
// /dev/ttyS<n-1>. One Link is one caller's link; a default-made Link is
// closed, and a Link closes what it holds when it goes or is assigned over.
// The comm driver (call/Comm) is the only user.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/LinkState.h"
#include "link/PortBinding.h"
#include "os/Clock.h"
#include "text/CharacterSet.h"

// What a binding names, without opening anything.
LinkKind LinkKindOf(const PortBinding& binding);

// The bound of the output queue: the door's writers wait for room (in the
// one wait of the call) before they would pass it, and the caller's bytes
// are not read while it is reached, so a caller who never reads cannot make
// it grow further (one read's telnet answers at most).
inline constexpr size_t kLinkQueueBound = size_t{1} << 20;
// How long a call that ends soon still waits for a caller who takes nothing,
// and for one who takes bytes (Link::EndSoon).
inline constexpr int64_t kLinkEndIdleMs = 2000;
inline constexpr int64_t kLinkEndAllMs = 10000;

class Link {
  public:
    // A closed link; its timeouts and sleeps are on `clock`.
    explicit Link(Clock& clock);
    ~Link();
    // The link moves with everything it holds; the one moved from is closed.
    // Assigning over an open link closes it first.
    Link(Link&& other) noexcept;
    Link& operator=(Link&& other) noexcept;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Opens the link `binding` names (closing what was open). Serial devices
    // are set to 8N1 at `speed` (false when termios has no such speed). The
    // resident kinds (stdio, fd) ignore the speed. The caller's character set
    // comes from the binding's own setting. Returns false when nothing could
    // be opened.
    bool Open(const PortBinding& binding, int32_t speed);
    // Puts back what open changed (terminal modes, device settings, modem
    // lines) and closes what the link opened itself. Nothing when closed.
    void Close();
    LinkKind OpenKind() const;
    // Why the last Open failed, with how the port was chosen:
    // "open /dev/ttyUSB9: No such file or directory (ZEVUR_COM1=/dev/ttyUSB9)",
    // "port in use by pid 812 (ZEVUR_COM1=/dev/ttyUSB0)".
    const std::string& OpenFailure() const;
    // The open link for the call log: "fd:3 (telnet)", "/dev/ttyUSB0 (serial
    // line)"; "" when closed.
    const std::string& Description() const;
    // Changes the speed of an open serial line (false when termios has no
    // such speed); the resident kinds have none and report true.
    bool SetSpeed(int32_t speed);

    // False once the caller is known to be gone: a read, write or wait saw
    // EOF, POLLHUP, EPIPE, EIO or ECONNRESET; DCD was seen low on a serial
    // line; SIGHUP or SIGTERM arrived; a send made no progress for five
    // minutes. Stays false. Answers from that state, without a system call.
    bool Carrier();
    // Looks at a serial line's DCD (nothing on other kinds, whose hang-ups
    // the waits and reads report); called at every wait. Returns Carrier().
    bool WatchModem();
    // Looks now, without reading data away: DCD on a serial line, a hang-up
    // on the descriptors otherwise. Returns Carrier().
    bool CheckCarrier();

    // Reads what the OS has ready, without waiting, into `buffer` (at most
    // `capacity` bytes, after telnet decoding on a telnet link, as code page
    // 437 keys from a UTF-8 caller, DEL as Backspace, a cursor or editing
    // key's sequence as nothing and Delete's as Backspace, a lone Esc after
    // its escape time: link/LinkEditingKeys). Bytes that do not fit stay in
    // the OS buffer.
    size_t Read(uint8_t* buffer, size_t capacity);
    // Descriptor to poll for received bytes; -1 when closed.
    int InputFd() const;
    // Milliseconds until a caller's pending Esc settles (0 when keys wait
    // for room); -1 when nothing is pending.
    int EditingKeyTimeoutMs() const;

    // The output queue. Everything the caller is to get is appended to it in
    // order, encoded for his terminal (as UTF-8 to a UTF-8 caller; 255
    // doubled on a telnet link, whose answers to the client's negotiation
    // join it too); only Send takes bytes out, and nothing ever waits inside
    // either. Its bound is kLinkQueueBound.
    //
    // Appends `count` bytes; false (and nothing kept) when the link is
    // closed, the caller is gone or the call was abandoned.
    bool Append(const uint8_t* data, size_t count);
    // Appends, then sends what the OS takes at once (Send).
    bool Write(const uint8_t* data, size_t count);
    // Sends from the queue what the OS takes now, without waiting. A queue
    // that has made no progress for five minutes is a stuck send: carrier
    // lost. Returns Carrier().
    bool Send();
    // Bytes in the queue not yet handed to the OS.
    size_t Queued() const;
    // Descriptor to poll for room while the queue holds bytes; -1 otherwise.
    int OutputFd() const;
    // Milliseconds until the stuck-send limit of the queue, or the bound of
    // a call that ends soon, runs out (0 when it has); -1 while the queue is
    // empty.
    int64_t SendDeadlineMs() const;
    // How often a wait must look at a serial line's DCD while output streams
    // to it (no read reports its drop); -1 when there is no need.
    int64_t ModemWatchMs() const;
    // The call ends and waits for nobody: the queue and everything written
    // from now on are dropped.
    void Abandon();
    // True once the queue was dropped (Abandon, or the bound of EndSoon).
    bool Abandoned() const;
    // The call ends soon (the sysop ended it): what the queue holds and what
    // is written until the end still go to a caller who takes them, but once
    // he has taken nothing for kLinkEndIdleMs (counted from this call at the
    // earliest), or kLinkEndAllMs after this call, the queue and everything
    // written later are dropped, as by Abandon. The waits wake for that
    // moment (SendDeadlineMs). A second call changes nothing.
    void EndSoon();
    // Waits until a serial line's device has sent everything handed to the
    // OS, bounded like any send; nothing on other links. The queue itself is
    // sent by the comm driver's flush, in the one wait.
    void Drain();

    // The caller's character set, chosen when the link opened from
    // ZEVUR_CHARSET<n>: cp437 (the default), utf8, or auto, which asks the
    // terminal before anything else is sent. Cp437 while closed.
    CharacterSet Charset() const;
    // How it was chosen, for the sysop: "utf8", or for example "utf8 (auto:
    // the terminal answered column 2)".
    std::string CharsetReport() const;
    // True when ZEVUR_CHARSET<n> is set for the open link's port.
    bool CharsetNamed() const;

  private:
    // Chooses the caller's character set from the binding's ZEVUR_CHARSET<n>
    // once the link is open, asking the terminal when it says auto.
    void ChooseCharacterSet(const PortBinding& binding);
    // Moves what the telnet session produced (escaped text, answers to the
    // client's negotiation) to the end of the queue.
    void TakeTelnetWire();

    Clock* clock_;  // a pointer, so that a link moves
    LinkState state_;
    std::string openFailure_;  // why the last Open failed; kept over the close
    // Scratch: received bytes before telnet decoding, and the UTF-8 form of
    // a text for the telnet encoder.
    std::array<uint8_t, 4096> telnetScratch_ = {};
    std::string textScratch_;
};
