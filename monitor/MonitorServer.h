// The door's side of the monitors: a listening UNIX-domain socket per node
// (MonitorPath.h says where), the monitors attached to it, the frames they
// are sent and the keys they send (MonitorProtocol.h). Used by the console
// model only: it draws its frames here as on its terminal, and the keys
// join its keyboard queue. Nothing here ever blocks: a monitor that does not
// read is left behind and sent a whole frame as soon as it reads again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/ScreenCell.h"
#include "os/Clock.h"

struct MonitorCallInfo {
    int node = 0;
    std::string caller;     // code page 437
    std::string link;       // how the caller is reached ("fd:3", "stdio", "local"...)
    bool disabled = false;  // ZEVUR_MONITOR=none
    std::string socketDir;  // MonitorSocketDir of the door's settings
};

struct MonitorServerState;

class MonitorServer {
  public:
    // A server that offers nothing yet; its timers run on `clock`.
    explicit MonitorServer(Clock& clock);
    // Stops (Stop).
    ~MonitorServer();
    MonitorServer(const MonitorServer&) = delete;
    MonitorServer& operator=(const MonitorServer&) = delete;

    // Starts offering the console (nothing when `info.disabled`). Empty when
    // the socket listens or is turned off, else why it does not.
    std::string Start(const MonitorCallInfo& info);
    // Says goodbye to every monitor, closes them and removes the socket (only
    // when the name is still this door's socket). Safe to call more than once.
    void Stop();
    // The socket's path while listening, else empty.
    std::string Path() const;
    // Monitors that are watching (attached).
    int Watching() const;
    // Whether any monitor is connected, attached or not: Draw does nothing
    // without one.
    bool Connected() const;

    // The descriptors the wait for input watches for reading: the listening
    // socket and every monitor. Appends to `fds`.
    void WaitFds(std::vector<int>& fds) const;
    // The descriptors the wait watches for room: the monitors left behind with
    // the end of a message. Such a monitor's socket has room only once it reads
    // again, so a stopped monitor wakes nothing; one that reads again is
    // brought up to date at once, not at the next change of the screen (which
    // may be long in coming while the caller is idle). Appends to `fds`.
    void WriteFds(std::vector<int>& fds) const;
    // Serves the descriptors of WaitFds and WriteFds that the wait found
    // ready: takes new connections, reads what monitors sent, sends a monitor
    // left behind the rest of its message and then the whole screen as it
    // is, drops the ones that broke the protocol or went away. The keys of
    // monitors that may send them are appended to `keys`, whole keys only.
    void Service(const std::vector<int>& readyFds, std::string& keys);
    // Sends every watching monitor what changed since it was last sent a frame.
    void Draw(const ScreenFrame& cells, int cursorColumn, int cursorRow);
    // The caller or the sysop gave input now (for the idle time the listing
    // shows).
    void NoteActivity();
    // How long the wait may sleep before a connection that has not attached
    // is due to be dropped (30 seconds after it connected): milliseconds, -1
    // for none. The wait that reaches it calls DropLate.
    int TimeoutMs() const;
    void DropLate();

  private:
    std::unique_ptr<MonitorServerState> state_;
};
