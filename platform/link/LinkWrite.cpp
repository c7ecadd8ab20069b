// Writing to the caller with a bounded wait for room: a send that makes no
// progress for five minutes means the caller is gone. Also the drain of a
// serial line's queue at close.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/Clock.h"
#include "platform/FailureText.h"
#include "platform/Signals.h"
#include "platform/link/Link.h"
#include "platform/link/LinkState.h"
#include "platform/link/Serial.h"
#include "platform/link/Telnet.h"

namespace {

// A send that makes no progress for this long means the caller is gone.
constexpr int64_t kSendStallLimitMs = 5 * 60 * 1000;
// Longest single sleep while waiting for room to send.
constexpr int kSendWaitSliceMs = 1000;
// A serial line's DCD is looked at at least this often while output streams.
constexpr int kModemWatchMs = 100;

int64_t NowMs() {
    // Days from the civil date (proleptic Gregorian), so that differences
    // across midnight and month ends come out right.
    LocalDateTime t = ClockNow();
    int64_t y = t.month <= 2 ? t.year - 1 : t.year;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t mp = (t.month + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5 + t.day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = era * 146097 + doe;
    return (((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.hundredths * 10;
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
void WatchModemWhileStreaming(int64_t& lastLook) {
    if (OpenLink.kind != LinkKind::Serial) {
        return;
    }
    const int64_t now = NowMs();
    if (lastLook < 0 || now - lastLook >= kModemWatchMs || now < lastLook) {
        lastLook = now;
        if (SerialCarrierLow()) {
            LinkLoseCarrier();
        }
    }
}
LinkStalledWait stalledWait = nullptr;

// Waits a while for room to send. False when the caller is gone or the call
// was ended meanwhile.
bool WaitForRoom(int64_t stalledSince) {
    if (HangupSignalled() || SerialCarrierLow()) {
        LinkLoseCarrier("hang-up (while sending)");
        return false;
    }
    int64_t waited = NowMs() - stalledSince;
    if (waited >= kSendStallLimitMs) {
        LinkLoseCarrier("stuck send (the caller took no bytes for five minutes)");
        return false;
    }
    int slice = OpenLink.kind == LinkKind::Serial ? kModemWatchMs : kSendWaitSliceMs;
    if (waited >= 0 && kSendStallLimitMs - waited < slice) {
        slice = static_cast<int>(kSendStallLimitMs - waited);
    }
    pollfd p = {OpenLink.outFd, POLLOUT, 0};
    int ready = 0;
    if (stalledWait != nullptr) {
        if (!stalledWait(OpenLink.outFd, slice)) {
            OpenLink.abandoned = true;
            return false;
        }
        ready = poll(&p, 1, 0);
    } else {
        // The fake clock only moves when the program sleeps through the clock
        // source, so the descriptor is only tested and the sleep goes there.
        ready = poll(&p, 1, FakeClockActive() ? 0 : slice);
        if (ready == 0 && FakeClockActive()) {
            ClockSleepMs(slice);
        }
    }
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        LinkLoseCarrier();
        return false;
    }
    return true;
}
// Writes every byte, waiting for room while the caller reads. Without a
// wait (`mayWait` false) it stops at the first refusal and reports how far it
// got in `written`.
bool WriteAll(const uint8_t* data, size_t count, bool mayWait, size_t* written) {
    size_t done = 0;
    int64_t stalledSince = -1;  // when the OS last refused, -1 while it takes bytes
    int64_t modemLook = -1;
    bool ok = true;
    while (done < count) {
        ssize_t r = WriteSome(data + done, count - done);
        if (r > 0) {
            done += static_cast<size_t>(r);
            stalledSince = -1;
            if (done < count) {
                WatchModemWhileStreaming(modemLook);
                if (OpenLink.lost) {
                    ok = false;  // the rest is never sent
                    break;
                }
            }
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            LinkLoseCarrier("hang-up (" + ReasonText(errno) + " on sending)");
            ok = false;
            break;
        }
        if (!mayWait) {
            break;
        }
        int64_t now = NowMs();
        if (stalledSince < 0 || now < stalledSince) {
            stalledSince = now;  // a new stall, or the clock was set back
        }
        if (!WaitForRoom(stalledSince)) {
            ok = false;
            break;
        }
    }
    if (written != nullptr) {
        *written = done;
    }
    return ok;
}
}  // namespace

// Sends the queued telnet bytes; only as much as goes at once unless
// `mayWait`.
bool LinkSendWire(bool mayWait) {
    std::string& wire = TelnetWire();
    if (wire.empty()) {
        return true;
    }
    size_t written = 0;
    bool ok =
        WriteAll(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), mayWait, &written);
    wire.erase(0, ok ? written : wire.size());
    return ok;
}
void LinkSetStalledWait(LinkStalledWait wait) {
    stalledWait = wait;
}

bool LinkWrite(const uint8_t* data, size_t count) {
    if (OpenLink.kind == LinkKind::Closed || OpenLink.lost || OpenLink.abandoned) {
        return false;
    }
    LinkEncodeText(data, count);
    if (OpenLink.telnet) {
        TelnetEncode(data, count);
        return LinkSendWire(true);
    }
    return WriteAll(data, count, true, nullptr);
}
void LinkDrain() {
    if (OpenLink.kind != LinkKind::Serial || OpenLink.serial.fd < 0 || OpenLink.abandoned) {
        return;
    }
    // Waits while the device still sends, bounded like any send: it ends
    // when the queue stops shrinking for the stall limit or carrier drops.
    size_t queued = SerialOutputQueued(OpenLink.serial);
    int64_t stalledSince = NowMs();
    while (queued > 0 && LinkWatchModem()) {
        ClockSleepMs(20);
        size_t now = SerialOutputQueued(OpenLink.serial);
        if (now < queued) {
            stalledSince = NowMs();
        } else if (NowMs() - stalledSince >= kSendStallLimitMs) {
            LinkLoseCarrier("stuck send (the line sent nothing for five minutes)");
            break;
        }
        queued = now;
    }
}
