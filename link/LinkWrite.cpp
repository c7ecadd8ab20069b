// The link's output queue. Writing only appends, already encoded for the
// wire (UTF-8 for a UTF-8 caller, 255 doubled on telnet); bytes leave the
// queue in Link::Send, which never waits and calls nothing that could add to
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

bool EndingSoon(const LinkState& link) {
    return link.endSince >= 0;
}
// Milliseconds from `now` until the bound of a call that ends soon runs out
// (0 once it has): two seconds after the caller last took bytes, and ten
// after the end began, whichever comes first.
int64_t EndBoundLeftMs(const LinkState& link, int64_t now) {
    const int64_t idle = link.endTakenAt + kLinkEndIdleMs;
    const int64_t all = link.endSince + kLinkEndAllMs;
    const int64_t left = (idle < all ? idle : all) - now;
    return left < 0 ? 0 : left;
}
// Why the bound ran out, for the debug log.
std::string EndBoundReason(const LinkState& link, int64_t now) {
    if (now - link.endSince >= kLinkEndAllMs)
        return "the end began " + std::to_string(kLinkEndAllMs / 1000) + " s ago";
    return "nothing taken for " + std::to_string(kLinkEndIdleMs / 1000) + " s";
}

ssize_t WriteSome(const LinkState& link, const uint8_t* data, size_t count) {
    if (link.outSocket) {
        return send(link.outFd, data, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return write(link.outFd, data, count);
}
bool SerialCarrierLow(const LinkState& link) {
    return link.kind == LinkKind::Serial && SerialCarrierDetect(link.serial) == 0;
}
// While output streams to a serial line, DCD is looked at every 100 ms.
void WatchModemWhileStreaming(LinkState& link, Clock& clock) {
    if (link.kind != LinkKind::Serial) {
        return;
    }
    const int64_t now = clock.MonotonicMs();
    if (link.modemLook < 0 || now - link.modemLook >= kModemWatchMs) {
        link.modemLook = now;
        if (SerialCarrierLow(link)) {
            LoseCarrier(link);
        }
    }
}
void DropQueue(LinkState& link) {
    link.queue.clear();
    link.queueHead = 0;
    link.stalledSince = -1;
}
// Gives the OS what it takes of the queue now; whether it took any. An error
// or a hang-up on the way loses the carrier.
bool WriteQueue(LinkState& link, Clock& clock) {
    bool progressed = false;
    while (link.queueHead < link.queue.size()) {
        const size_t left = link.queue.size() - link.queueHead;
        const ssize_t r = WriteSome(
            link, reinterpret_cast<const uint8_t*>(link.queue.data()) + link.queueHead, left);
        if (r > 0) {
            link.queueHead += static_cast<size_t>(r);
            progressed = true;
            WatchModemWhileStreaming(link, clock);
            if (link.lost) {
                break;
            }
            continue;
        }
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            LoseCarrier(link, "hang-up (" + ReasonText(errno) + " on sending)");
        } else if (HangupSignalled() || SerialCarrierLow(link)) {
            LoseCarrier(link, "hang-up (while sending)");
        }
        break;  // the OS takes nothing more now
    }
    return progressed;
}
}  // namespace

void QueueWire(LinkState& link, const char* data, size_t count) {
    if (link.lost || link.abandoned) {
        return;
    }
    link.queue.append(data, count);
}

void Link::TakeTelnetWire() {
    const std::string wire = state_.telnetSession.TakeWire();
    if (!wire.empty()) {
        QueueWire(state_, wire.data(), wire.size());
    }
}

bool Link::Append(const uint8_t* data, size_t count) {
    if (state_.kind == LinkKind::Closed || state_.lost || state_.abandoned) {
        return false;
    }
    if (!state_.telnet) {
        EncodeText(state_, data, count, state_.queue);
        return true;
    }
    if (state_.charset == CharacterSet::Utf8) {
        textScratch_.clear();
        EncodeText(state_, data, count, textScratch_);
        data = reinterpret_cast<const uint8_t*>(textScratch_.data());
        count = textScratch_.size();
    }
    state_.telnetSession.Encode(data, count);
    TakeTelnetWire();
    return true;
}

bool Link::Write(const uint8_t* data, size_t count) {
    if (!Append(data, count)) {
        return false;
    }
    return Send();
}

bool Link::Send() {
    if (state_.kind == LinkKind::Closed) {
        return false;
    }
    TakeTelnetWire();
    if (state_.lost || state_.abandoned) {
        DropQueue(state_);  // nobody to send to, or nothing more is to be sent
        return Carrier();
    }
    const bool progressed = WriteQueue(state_, *clock_);
    if (state_.lost) {
        DropQueue(state_);
        return false;
    }
    const int64_t now = clock_->MonotonicMs();
    if (state_.queueHead == state_.queue.size()) {
        DropQueue(state_);
        return Carrier();
    }
    if (state_.queueHead >= kCompactAfter && state_.queueHead * 2 >= state_.queue.size()) {
        state_.queue.erase(0, state_.queueHead);
        state_.queueHead = 0;
    }
    if (EndingSoon(state_)) {
        if (progressed)
            state_.endTakenAt = now;
        if (EndBoundLeftMs(state_, now) == 0) {
            CallLogDebug("link: dropped " + std::to_string(Queued()) +
                         " bytes the caller did not take (" + EndBoundReason(state_, now) + ")");
            Abandon();
            return Carrier();
        }
    }
    if (progressed || state_.stalledSince < 0) {
        state_.stalledSince = now;
    } else if (now - state_.stalledSince >= kSendStallLimitMs) {
        LoseCarrier(state_, "stuck send (the caller took no bytes for five minutes)");
        DropQueue(state_);
        return false;
    }
    return Carrier();
}

size_t Link::Queued() const {
    return state_.queue.size() - state_.queueHead;
}

int Link::OutputFd() const {
    return Queued() > 0 && state_.kind != LinkKind::Closed ? state_.outFd : -1;
}

int64_t Link::SendDeadlineMs() const {
    if (Queued() == 0) {
        return -1;
    }
    const int64_t now = clock_->MonotonicMs();
    int64_t left = -1;
    if (state_.stalledSince >= 0) {
        left = state_.stalledSince + kSendStallLimitMs - now;
        left = left < 0 ? 0 : left;
    }
    if (EndingSoon(state_)) {
        const int64_t end = EndBoundLeftMs(state_, now);
        left = left < 0 || end < left ? end : left;
    }
    return left;
}

int64_t Link::ModemWatchMs() const {
    return state_.kind == LinkKind::Serial && Queued() > 0 ? kModemWatchMs : -1;
}

void Link::Abandon() {
    state_.abandoned = true;
    DropQueue(state_);
}

void Link::EndSoon() {
    if (EndingSoon(state_) || state_.kind == LinkKind::Closed) {
        return;
    }
    state_.endSince = clock_->MonotonicMs();
    state_.endTakenAt = state_.endSince;
    CallLogDebug("link: the call ends; " + std::to_string(Queued()) + " bytes wait for the caller");
}

bool Link::Abandoned() const {
    return state_.abandoned;
}

void Link::Drain() {
    if (state_.kind != LinkKind::Serial || state_.serial.fd < 0 || state_.abandoned) {
        return;
    }
    // Waits while the device still sends, bounded like any send: it ends
    // when the device's queue stops shrinking for the stall limit, carrier
    // drops or a hang-up signal comes; in a call that ends soon, when its
    // bound runs out (what the device still holds is then dropped).
    size_t queued = SerialOutputQueued(state_.serial);
    int64_t stalledSince = clock_->MonotonicMs();
    while (queued > 0 && WatchModem()) {
        clock_->SleepMs(20);
        size_t now = SerialOutputQueued(state_.serial);
        const int64_t at = clock_->MonotonicMs();
        if (now < queued) {
            stalledSince = at;
            if (EndingSoon(state_))
                state_.endTakenAt = at;
        } else if (at - stalledSince >= kSendStallLimitMs) {
            LoseCarrier(state_, "stuck send (the line sent nothing for five minutes)");
            break;
        }
        if (EndingSoon(state_) && EndBoundLeftMs(state_, at) == 0) {
            CallLogDebug("link: dropped " + std::to_string(now) + " bytes the line did not send (" +
                         EndBoundReason(state_, at) + ")");
            Abandon();
            SerialDropOutput(state_.serial);
            break;
        }
        queued = now;
    }
}
