// The link's output queue. Writing only appends, already encoded for the
// wire (UTF-8 for a UTF-8 caller, 255 doubled on telnet); bytes leave the
// queue in LinkSend, which never waits and calls nothing that could add to
// the queue, so no code ever holds a view of the queue while it grows. A
// queue that makes no progress for five minutes means the caller is gone;
// once the call ends soon, two seconds without progress (ten in all) are
// enough to drop what he has not taken.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link/Link.h"
#include "link/LinkState.h"
#include "link/Serial.h"
#include "link/Telnet.h"
#include "os/CallLog.h"
#include "os/Clock.h"
#include "os/FailureText.h"
#include "os/Signals.h"

namespace {

// A queue that makes no progress for this long means the caller is gone.
constexpr int64_t kSendStallLimitMs = int64_t{5} * 60 * 1000;
// A serial line's DCD is looked at at least this often while output streams.
constexpr int64_t kModemWatchMs = 100;
// Sent bytes are cut from the front of the queue once they are this many
// and at least half of it, so that a long stream costs no quadratic copying.
constexpr size_t kCompactAfter = size_t{64} * 1024;

std::string textScratch;  // the UTF-8 form of a text for the telnet encoder

bool EndingSoon() {
    return OpenLink.endSince >= 0;
}
// Milliseconds from `now` until the bound of a call that ends soon runs out
// (0 once it has): two seconds after the caller last took bytes, and ten
// after the end began, whichever comes first.
int64_t EndBoundLeftMs(int64_t now) {
    const int64_t idle = OpenLink.endTakenAt + kLinkEndIdleMs;
    const int64_t all = OpenLink.endSince + kLinkEndAllMs;
    const int64_t left = (idle < all ? idle : all) - now;
    return left < 0 ? 0 : left;
}
// Why the bound ran out, for the debug log.
std::string EndBoundReason(int64_t now) {
    if (now - OpenLink.endSince >= kLinkEndAllMs)
        return "the end began " + std::to_string(kLinkEndAllMs / 1000) + " s ago";
    return "nothing taken for " + std::to_string(kLinkEndIdleMs / 1000) + " s";
}

ssize_t WriteSome(const uint8_t* data, size_t count) {
    if (OpenLink.outSocket) {
        return send(OpenLink.outFd, data, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return write(OpenLink.outFd, data, count);
}
bool SerialCarrierLow() {
    return OpenLink.kind == LinkKind::Serial && SerialCarrierDetect(OpenLink.serial) == 0;
}
// While output streams to a serial line, DCD is looked at every 100 ms.
void WatchModemWhileStreaming() {
    if (OpenLink.kind != LinkKind::Serial) {
        return;
    }
    const int64_t now = ClockMonotonicMs();
    if (OpenLink.modemLook < 0 || now - OpenLink.modemLook >= kModemWatchMs) {
        OpenLink.modemLook = now;
        if (SerialCarrierLow()) {
            LinkLoseCarrier();
        }
    }
}
void DropQueue() {
    OpenLink.queue.clear();
    OpenLink.queueHead = 0;
    OpenLink.stalledSince = -1;
}
// Moves what the telnet session produced (escaped text, answers to the
// client's negotiation) to the end of the queue.
void TakeTelnetWire() {
    std::string& wire = TelnetWire();
    if (!wire.empty()) {
        LinkQueueWire(wire.data(), wire.size());
        wire.clear();
    }
}
// Gives the OS what it takes of the queue now; whether it took any. An error
// or a hang-up on the way loses the carrier.
bool WriteQueue() {
    bool progressed = false;
    while (OpenLink.queueHead < OpenLink.queue.size()) {
        const size_t left = OpenLink.queue.size() - OpenLink.queueHead;
        const ssize_t r = WriteSome(
            reinterpret_cast<const uint8_t*>(OpenLink.queue.data()) + OpenLink.queueHead, left);
        if (r > 0) {
            OpenLink.queueHead += static_cast<size_t>(r);
            progressed = true;
            WatchModemWhileStreaming();
            if (OpenLink.lost) {
                break;
            }
            continue;
        }
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            LinkLoseCarrier("hang-up (" + ReasonText(errno) + " on sending)");
        } else if (HangupSignalled() || SerialCarrierLow()) {
            LinkLoseCarrier("hang-up (while sending)");
        }
        break;  // the OS takes nothing more now
    }
    return progressed;
}
}  // namespace

void LinkQueueWire(const char* data, size_t count) {
    if (OpenLink.lost || OpenLink.abandoned) {
        return;
    }
    OpenLink.queue.append(data, count);
}

bool LinkAppend(const uint8_t* data, size_t count) {
    if (OpenLink.kind == LinkKind::Closed || OpenLink.lost || OpenLink.abandoned) {
        return false;
    }
    if (!OpenLink.telnet) {
        LinkEncodeText(data, count, OpenLink.queue);
        return true;
    }
    if (OpenLink.charset == CharacterSet::Utf8) {
        textScratch.clear();
        LinkEncodeText(data, count, textScratch);
        data = reinterpret_cast<const uint8_t*>(textScratch.data());
        count = textScratch.size();
    }
    TelnetEncode(data, count);
    TakeTelnetWire();
    return true;
}

bool LinkWrite(const uint8_t* data, size_t count) {
    if (!LinkAppend(data, count)) {
        return false;
    }
    return LinkSend();
}

bool LinkSend() {
    if (OpenLink.kind == LinkKind::Closed) {
        return false;
    }
    TakeTelnetWire();
    if (OpenLink.lost || OpenLink.abandoned) {
        DropQueue();  // nobody to send to, or nothing more is to be sent
        return LinkCarrier();
    }
    const bool progressed = WriteQueue();
    if (OpenLink.lost) {
        DropQueue();
        return false;
    }
    const int64_t now = ClockMonotonicMs();
    if (OpenLink.queueHead == OpenLink.queue.size()) {
        DropQueue();
        return LinkCarrier();
    }
    if (OpenLink.queueHead >= kCompactAfter && OpenLink.queueHead * 2 >= OpenLink.queue.size()) {
        OpenLink.queue.erase(0, OpenLink.queueHead);
        OpenLink.queueHead = 0;
    }
    if (EndingSoon()) {
        if (progressed)
            OpenLink.endTakenAt = now;
        if (EndBoundLeftMs(now) == 0) {
            CallLogDebug("link: dropped " + std::to_string(LinkQueued()) +
                         " bytes the caller did not take (" + EndBoundReason(now) + ")");
            LinkAbandon();
            return LinkCarrier();
        }
    }
    if (progressed || OpenLink.stalledSince < 0) {
        OpenLink.stalledSince = now;
    } else if (now - OpenLink.stalledSince >= kSendStallLimitMs) {
        LinkLoseCarrier("stuck send (the caller took no bytes for five minutes)");
        DropQueue();
        return false;
    }
    return LinkCarrier();
}

size_t LinkQueued() {
    return OpenLink.queue.size() - OpenLink.queueHead;
}

int LinkOutputFd() {
    return LinkQueued() > 0 && OpenLink.kind != LinkKind::Closed ? OpenLink.outFd : -1;
}

int64_t LinkSendDeadlineMs() {
    if (LinkQueued() == 0) {
        return -1;
    }
    const int64_t now = ClockMonotonicMs();
    int64_t left = -1;
    if (OpenLink.stalledSince >= 0) {
        left = OpenLink.stalledSince + kSendStallLimitMs - now;
        left = left < 0 ? 0 : left;
    }
    if (EndingSoon()) {
        const int64_t end = EndBoundLeftMs(now);
        left = left < 0 || end < left ? end : left;
    }
    return left;
}

int64_t LinkModemWatchMs() {
    return OpenLink.kind == LinkKind::Serial && LinkQueued() > 0 ? kModemWatchMs : -1;
}

void LinkAbandon() {
    OpenLink.abandoned = true;
    DropQueue();
}

void LinkEndSoon() {
    if (EndingSoon() || OpenLink.kind == LinkKind::Closed) {
        return;
    }
    OpenLink.endSince = ClockMonotonicMs();
    OpenLink.endTakenAt = OpenLink.endSince;
    CallLogDebug("link: the call ends; " + std::to_string(LinkQueued()) +
                 " bytes wait for the caller");
}

bool LinkAbandoned() {
    return OpenLink.abandoned;
}

void LinkDrain() {
    if (OpenLink.kind != LinkKind::Serial || OpenLink.serial.fd < 0 || OpenLink.abandoned) {
        return;
    }
    // Waits while the device still sends, bounded like any send: it ends
    // when the device's queue stops shrinking for the stall limit, carrier
    // drops or a hang-up signal comes; in a call that ends soon, when its
    // bound runs out (what the device still holds is then dropped).
    size_t queued = SerialOutputQueued(OpenLink.serial);
    int64_t stalledSince = ClockMonotonicMs();
    while (queued > 0 && LinkWatchModem()) {
        ClockSleepMs(20);
        size_t now = SerialOutputQueued(OpenLink.serial);
        const int64_t at = ClockMonotonicMs();
        if (now < queued) {
            stalledSince = at;
            if (EndingSoon())
                OpenLink.endTakenAt = at;
        } else if (at - stalledSince >= kSendStallLimitMs) {
            LinkLoseCarrier("stuck send (the line sent nothing for five minutes)");
            break;
        }
        if (EndingSoon() && EndBoundLeftMs(at) == 0) {
            CallLogDebug("link: dropped " + std::to_string(now) + " bytes the line did not send (" +
                         EndBoundReason(at) + ")");
            LinkAbandon();
            SerialDropOutput(OpenLink.serial);
            break;
        }
        queued = now;
    }
}
