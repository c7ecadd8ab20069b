// The one wait of the call: sending, reading, drawing and every time limit
// of the link in one place that sleeps.
#include "term/CallWait.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/Clock.h"
#include "platform/Signals.h"
#include "platform/console/Console.h"
#include "platform/link/Link.h"
#include "term/Comm.h"
#include "term/TermState.h"

namespace {

// The console and the monitors are brought up to date at least this often,
// whatever the caller does.
constexpr int64_t kDrawIntervalMs = 100;

RoomWaitStatusKeys statusKeys = nullptr;
int64_t lastDrawMs = -1;

// The earlier of two limits in milliseconds (-1: none).
int64_t Earlier(int64_t a, int64_t b) {
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

void Draw() {
    ConsoleRefresh();
    lastDrawMs = ClockMonotonicMs();
}

// The call ended for the link: the caller is gone (or the BBS ended the
// node), or what he had not taken was dropped.
bool LinkEnded() {
    return !PortOpen || !CommCarrier() || LinkAbandoned() || HangupSignalled();
}

// One pass. `forInput`: a key wait, which wants the caller's bytes; a writer
// or the end wants only room. Returns true when keys came from the local
// keyboard or a monitor.
bool Pass(int maxMs, bool forInput) {
    CommFlushOutput();
    CommWatchCarrier(TermState.RemoteOff);
    Draw();
    // A hang-up seen by the send or the look at the modem ends the pass at
    // once: its caller looks at the carrier next.
    if (PortOpen && !CommCarrier() && (!forInput || !TermState.CarrierCheckOff)) {
        return false;
    }
    std::vector<int> fds;
    // With the remote side off its bytes are never read, so its descriptor
    // would wake every sleep at once; so would a full ring, and a queue at its
    // bound takes no more of the caller's bytes (nor their telnet answers).
    if (forInput && !TermState.RemoteOff && CommRingHasRoom() && LinkQueued() < kLinkQueueBound) {
        fds.push_back(CommInputFd());
    }
    int64_t timeout = maxMs;
    int writeFd = -1;
    if (PortOpen) {
        writeFd = LinkOutputFd();
        timeout = Earlier(timeout, LinkSendDeadlineMs());
        timeout = Earlier(timeout, LinkModemWatchMs());
    }
    // A caller's lone Esc becomes a key when its escape time is up.
    if (forInput && !TermState.RemoteOff)
        timeout = Earlier(timeout, CommKeyTimeoutMs());
    if (!forInput && writeFd < 0) {
        return false;  // the queue is empty: there is no room to wait for
    }
    const bool keys = ConsoleWaitForInputOrRoom(fds, writeFd, static_cast<int>(timeout));
    CommFlushOutput();  // room may have come; the stuck-send limit is looked at too
    return keys;
}

// Passes until `done` holds or the link's call ended; the status keys act.
template <typename Done>
void WaitForRoom(Done done) {
    for (;;) {
        CommFlushOutput();
        if (done() || LinkEnded())
            return;
        // Keys that came with the last pass (or before the writer began to
        // wait) act before the next sleep.
        if (statusKeys != nullptr && ConsoleKeyPressed()) {
            statusKeys();
            if (LinkEnded())
                return;
        }
        Pass(-1, false);
    }
}

}  // namespace

void SleepUntilInputOrTick(int maxMs) {
    Pass(maxMs, true);
}

bool WaitForRoomInQueue(size_t count) {
    WaitForRoom([count] { return LinkQueued() + count <= kLinkQueueBound; });
    return !LinkEnded();
}

void WaitUntilQueueSent() {
    WaitForRoom([] { return LinkQueued() == 0; });
}

void KeepCallUpToDate() {
    const int64_t now = ClockMonotonicMs();
    if (lastDrawMs >= 0 && now - lastDrawMs < kDrawIntervalMs && now >= lastDrawMs) {
        return;
    }
    CommFlushOutput();
    CommWatchCarrier(TermState.RemoteOff);
    ConsoleServeMonitorsNow();
    Draw();
}

void SetRoomWaitStatusKeys(RoomWaitStatusKeys handler) {
    statusKeys = handler;
}
