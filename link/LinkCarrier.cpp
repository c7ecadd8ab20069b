// Telling when the caller is gone. The carrier is known, not asked: reads,
// writes and waits mark it lost when they see the caller gone (EOF, EIO,
// ECONNRESET, EPIPE, POLLHUP), and so do the hang-up signals, so
// Link::Carrier makes no system call. A serial line's DCD, which no read reports, is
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

void LoseCarrier(LinkState& link, const std::string& reason) {
    if (!link.lost) {
        CallLogNoteEnd(reason);
        CallLogDebug("link: " + reason);
    }
    link.lost = true;
}

namespace {

// Looks for a hang-up on `fd` without reading data away.
void CheckHangup(LinkState& link, int fd, bool input, bool isSocket) {
    pollfd p = {fd, static_cast<short>(input ? (POLLIN | POLLRDHUP) : POLLOUT), 0};
    if (poll(&p, 1, 0) <= 0) {
        return;
    }
    if ((p.revents & (POLLERR | POLLNVAL)) != 0) {
        LoseCarrier(link, (p.revents & POLLHUP) != 0 ? "hang-up (the line hung up)"
                                                     : "hang-up (error on the line)");
        return;
    }
    if (input && isSocket && (p.revents & (POLLIN | POLLRDHUP | POLLHUP)) != 0) {
        uint8_t b = 0;
        ssize_t r = recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            LoseCarrier(link, "hang-up (connection closed)");
        }
        return;
    }
    // A pipe or pty that hung up may still hold bytes; they are read first,
    // and the read that finds nothing more ends the call.
    if ((p.revents & POLLHUP) != 0 && (!input || (p.revents & POLLIN) == 0)) {
        LoseCarrier(link, "hang-up (the line hung up)");
    }
}
}  // namespace

bool Link::Carrier() {
    if (state_.kind == LinkKind::Closed || state_.lost) {
        return false;
    }
    if (HangupSignalled()) {
        LoseCarrier(state_, "hang-up (signal)");
        return false;
    }
    return true;
}

bool Link::WatchModem() {
    if (Carrier() && state_.kind == LinkKind::Serial && SerialCarrierDetect(state_.serial) == 0) {
        LoseCarrier(state_);
    }
    return Carrier();
}

bool Link::CheckCarrier() {
    if (!Carrier()) {
        return false;
    }
    if (state_.kind == LinkKind::Serial) {
        int dcd = SerialCarrierDetect(state_.serial);
        if (dcd >= 0) {
            if (dcd == 0) {
                LoseCarrier(state_, "hang-up (carrier lost)");
            }
            return Carrier();
        }
    }
    CheckHangup(state_, state_.inFd, true, state_.inSocket);
    if (!state_.lost && !state_.sameFile) {
        CheckHangup(state_, state_.outFd, false, state_.outSocket);
    }
    return Carrier();
}
