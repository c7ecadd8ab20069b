// Telling when the caller is gone. The carrier is known, not asked: reads,
// writes and waits mark it lost when they see the caller gone (EOF, EIO,
// ECONNRESET, EPIPE, POLLHUP), and so do the hang-up signals, so LinkCarrier
// makes no system call. A serial line's DCD, which no read reports, is
// looked at at every wait and while output streams; a full look at the
// descriptors is there for the ends of a call and the tests.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "link/Link.h"
#include "link/LinkState.h"
#include "link/Serial.h"
#include "os/CallLog.h"
#include "os/Signals.h"

void LinkLoseCarrier(const std::string& reason) {
    if (!OpenLink.lost) {
        CallLogNoteEnd(reason);
        CallLogDebug("link: " + reason);
    }
    OpenLink.lost = true;
}

namespace {

// Looks for a hang-up on `fd` without reading data away.
void CheckHangup(int fd, bool input, bool isSocket) {
    pollfd p = {fd, static_cast<short>(input ? (POLLIN | POLLRDHUP) : POLLOUT), 0};
    if (poll(&p, 1, 0) <= 0) {
        return;
    }
    if ((p.revents & (POLLERR | POLLNVAL)) != 0) {
        LinkLoseCarrier((p.revents & POLLHUP) != 0 ? "hang-up (the line hung up)"
                                                   : "hang-up (error on the line)");
        return;
    }
    if (input && isSocket && (p.revents & (POLLIN | POLLRDHUP | POLLHUP)) != 0) {
        uint8_t b = 0;
        ssize_t r = recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            LinkLoseCarrier("hang-up (connection closed)");
        }
        return;
    }
    // A pipe or pty that hung up may still hold bytes; they are read first,
    // and the read that finds nothing more ends the call.
    if ((p.revents & POLLHUP) != 0 && (!input || (p.revents & POLLIN) == 0)) {
        LinkLoseCarrier("hang-up (the line hung up)");
    }
}
}  // namespace

bool LinkCarrier() {
    if (OpenLink.kind == LinkKind::Closed || OpenLink.lost) {
        return false;
    }
    if (HangupSignalled()) {
        LinkLoseCarrier("hang-up (signal)");
        return false;
    }
    return true;
}

bool LinkWatchModem() {
    if (LinkCarrier() && OpenLink.kind == LinkKind::Serial &&
        SerialCarrierDetect(OpenLink.serial) == 0) {
        LinkLoseCarrier();
    }
    return LinkCarrier();
}

bool LinkCheckCarrier() {
    if (!LinkCarrier()) {
        return false;
    }
    if (OpenLink.kind == LinkKind::Serial) {
        int dcd = SerialCarrierDetect(OpenLink.serial);
        if (dcd >= 0) {
            if (dcd == 0) {
                LinkLoseCarrier("hang-up (carrier lost)");
            }
            return LinkCarrier();
        }
    }
    CheckHangup(OpenLink.inFd, true, OpenLink.inSocket);
    if (!OpenLink.lost && !OpenLink.sameFile) {
        CheckHangup(OpenLink.outFd, false, OpenLink.outSocket);
    }
    return LinkCarrier();
}
