// The one wait of the call: sending, reading, drawing and every time limit
// of the link in one place that sleeps.
#include "call/CallWait.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "call/Call.h"
#include "call/Comm.h"
#include "call/MonitorOffer.h"
#include "call/StatusBar.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "link/Link.h"
#include "monitor/MonitorServer.h"
#include "monitor/SysopView.h"
#include "os/Clock.h"
#include "os/Signals.h"

namespace {

// The console and the monitors are brought up to date at least this often,
// whatever the caller does.
constexpr int64_t kDrawIntervalMs = 100;

// The earlier of two limits in milliseconds (-1: none).
int64_t Earlier(int64_t a, int64_t b) {
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

void Draw(Call& call) {
    SysopViewRefresh(call.console, call.monitors);
    call.consoleDrawnMs = call.clock.MonotonicMs();
}

// Reads the monitors found ready in `ready` and takes their keys; true when
// keys came or the caller's link (`ownFds` first entries of `fds`) was
// ready: activity for the monitors' listing.
bool ServeReadyMonitors(Call& call, const std::vector<int>& fds, size_t ownFds,
                        const std::vector<int>& ready) {
    std::string keys;
    call.monitors.Service(ready, keys);
    call.console.PushKeys(keys);
    const auto own = fds.begin() + static_cast<std::ptrdiff_t>(ownFds);
    const bool input = std::any_of(ready.begin(), ready.end(),
                                   [&](int fd) { return std::find(fds.begin(), own, fd) != own; });
    if (input || !keys.empty()) {
        call.monitors.NoteActivity();
    }
    return !keys.empty();
}

// The monitors' descriptors to read: none while the key queue is full.
void MonitorFds(Call& call, std::vector<int>& fds, std::vector<int>& writeFds) {
    if (call.console.KeysQueued() < kConsoleKeyQueueLimit) {
        call.monitors.WaitFds(fds);
    }
    call.monitors.WriteFds(writeFds);
}

// The one poll: the caller's link (`linkFds` to read, `writeFd` to send),
// the local keyboard and the monitors, until one is ready or `timeoutMs`
// passes (-1: no limit); each source's own deadline (a pending lone Esc, a
// monitor that never attaches) shortens it. Monitors are served here, so
// they add no wake-up of their own. True when keys came from the terminal or
// a monitor.
bool WaitForInputOrRoom(Call& call, const std::vector<int>& linkFds, int writeFd,
                        int64_t timeoutMs) {
    int64_t timeout = Earlier(timeoutMs, call.console.KeyTimeoutMs());
    timeout = Earlier(timeout, call.monitors.TimeoutMs());
    std::vector<int> fds = linkFds;
    const int terminalFd = call.console.InputFd();
    fds.push_back(terminalFd);
    const size_t ownFds = fds.size();
    std::vector<int> writeFds;
    if (writeFd >= 0) {
        writeFds.push_back(writeFd);
    }
    MonitorFds(call, fds, writeFds);
    std::vector<int> ready;
    if (!call.clock.Wait(fds, writeFds, static_cast<int>(timeout), &ready)) {
        call.monitors.DropLate();
        return false;
    }
    const bool terminalKeys =
        terminalFd >= 0 && std::find(ready.begin(), ready.end(), terminalFd) != ready.end();
    if (fds.size() == ownFds) {
        return terminalKeys;
    }
    return ServeReadyMonitors(call, fds, ownFds, ready) || terminalKeys;
}

// Serves the monitors now without sleeping: what they sent is read (their
// keys join the queue) and a monitor left behind gets what it can take.
void ServeMonitorsNow(Call& call) {
    std::vector<int> fds;
    std::vector<int> writeFds;
    MonitorFds(call, fds, writeFds);
    if (fds.empty() && writeFds.empty()) {
        return;
    }
    std::vector<int> ready;
    if (PollDescriptors(fds, writeFds, 0, &ready)) {
        ServeReadyMonitors(call, fds, 0, ready);
    }
}

// The call ended for the link: the caller is gone (or the BBS ended the
// node), or what he had not taken was dropped.
bool LinkEnded(Call& call) {
    return !call.comm.portOpen || !CommCarrier(call.comm) || call.comm.link.Abandoned() ||
           HangupSignalled();
}

// One pass. `forInput`: a key wait, which wants the caller's bytes; a writer
// or the end wants only room. Returns true when keys came from the local
// keyboard or a monitor.
bool Pass(Call& call, int maxMs, bool forInput) {
    CommFlushOutput(call.comm);
    CommWatchCarrier(call.comm, call.term.RemoteOff);
    Draw(call);
    // A hang-up seen by the send or the look at the modem ends the pass at
    // once: its caller looks at the carrier next.
    if (call.comm.portOpen && !CommCarrier(call.comm) &&
        (!forInput || !call.term.CarrierCheckOff)) {
        return false;
    }
    MakePendingMonitorOffer(call);
    std::vector<int> fds;
    // With the remote side off its bytes are never read, so its descriptor
    // would wake every sleep at once; so would a full ring, and a queue at its
    // bound takes no more of the caller's bytes (nor their telnet answers).
    if (forInput && !call.term.RemoteOff && CommRingHasRoom(call.comm) &&
        call.comm.link.Queued() < kLinkQueueBound) {
        fds.push_back(CommInputFd(call.comm));
    }
    int64_t timeout = maxMs;
    int writeFd = -1;
    if (call.comm.portOpen) {
        writeFd = call.comm.link.OutputFd();
        timeout = Earlier(timeout, call.comm.link.SendDeadlineMs());
        timeout = Earlier(timeout, call.comm.link.ModemWatchMs());
    }
    // A caller's lone Esc becomes a key when its escape time is up.
    if (forInput && !call.term.RemoteOff)
        timeout = Earlier(timeout, CommKeyTimeoutMs(call.comm));
    if (!forInput && writeFd < 0) {
        return false;  // the queue is empty: there is no room to wait for
    }
    const bool keys = WaitForInputOrRoom(call, fds, writeFd, timeout);
    CommFlushOutput(call.comm);  // room may have come; the stuck-send limit is looked at too
    return keys;
}

// Passes until `done` holds or the link's call ended; the status keys act.
template <typename Done>
void WaitForRoom(Call& call, Done done) {
    for (;;) {
        CommFlushOutput(call.comm);
        if (done() || LinkEnded(call))
            return;
        // Keys that came with the last pass (or before the writer began to
        // wait) act before the next sleep.
        if (call.console.KeyPressed()) {
            StatusKeysWhileWaitingForRoom(call);
            if (LinkEnded(call))
                return;
        }
        Pass(call, -1, false);
    }
}

}  // namespace

void SleepUntilInputOrTick(Call& call, int maxMs) {
    Pass(call, maxMs, true);
}

bool WaitForRoomInQueue(Call& call, size_t count) {
    WaitForRoom(call,
                [&call, count] { return call.comm.link.Queued() + count <= kLinkQueueBound; });
    return !LinkEnded(call);
}

void WaitUntilQueueSent(Call& call) {
    WaitForRoom(call, [&call] { return call.comm.link.Queued() == 0; });
}

bool PauseForShow(Call& call, int ms) {
    const auto mustEnd = [&call] {
        return HangupSignalled() || (call.comm.portOpen && !CommCarrier(call.comm));
    };
    if (mustEnd())
        return false;
    // One sleep, as long as the clock makes it (a preloaded fake clock makes
    // it shorter): the hang-up's wake-up ends it early, and so may another
    // signal, which only shortens this step of the show.
    call.clock.Wait({}, {}, ms, nullptr);
    return !mustEnd();
}

void KeepCallUpToDate(Call& call) {
    const int64_t now = call.clock.MonotonicMs();
    const int64_t last = call.consoleDrawnMs;
    if (last >= 0 && now - last < kDrawIntervalMs && now >= last) {
        return;
    }
    CommFlushOutput(call.comm);
    CommWatchCarrier(call.comm, call.term.RemoteOff);
    ServeMonitorsNow(call);
    Draw(call);
}
