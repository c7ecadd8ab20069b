// Reading what the OS has ready, without waiting, through the telnet decoder
// on a telnet link and the caller's character set. The telnet answers are
// appended to the output queue; nothing is sent from here.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link/Link.h"
#include "link/LinkState.h"
#include "os/FailureText.h"

namespace {

ssize_t ReadSome(const LinkState& link, uint8_t* buffer, size_t capacity) {
    if (link.inSocket) {
        return recv(link.inFd, buffer, capacity, MSG_DONTWAIT);
    }
    return read(link.inFd, buffer, capacity);
}
}  // namespace

size_t Link::Read(uint8_t* buffer, size_t capacity) {
    if (state_.kind == LinkKind::Closed || state_.lost) {
        return 0;
    }
    size_t produced = 0;
    size_t received = 0;  // bytes taken from the OS, before decoding
    // At most `capacity` bytes are taken per call, even when telnet commands
    // decode to nothing: a client that sends only negotiation is read no
    // faster than one who types, and its answers join the queue a read's
    // worth at a time (none while the queue is at its bound).
    while (produced < capacity && received < capacity &&
           (!state_.telnet || Queued() < kLinkQueueBound)) {
        uint8_t* target = state_.telnet ? telnetScratch_.data() : buffer + produced;
        size_t room = capacity - (state_.telnet ? received : produced);
        if (state_.telnet && room > telnetScratch_.size()) {
            room = telnetScratch_.size();
        }
        ssize_t r = ReadSome(state_, target, room);
        if (r == 0) {
            LoseCarrier(state_, "hang-up (end of file)");
            break;
        }
        if (r < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                // EIO on a hung-up pty, ECONNRESET...
                LoseCarrier(state_, "hang-up (" + ReasonText(errno) + " on reading)");
            }
            break;
        }
        // Decoded bytes are never more than received ones, so they fit.
        size_t got = static_cast<size_t>(r);
        received += got;
        // A read that got less than it asked for took all the OS had: asking
        // again now would only return EAGAIN.
        const bool drained = got < room;
        if (state_.telnet) {
            // Room for the decoded bytes: never more than were received, and
            // at most capacity - produced were asked for.
            got = state_.telnetSession.Decode(target, got, buffer + produced);
            const std::string wire = state_.telnetSession.TakeWire();
            QueueWire(state_, wire.data(), wire.size());
        }
        produced += DecodeKeys(state_, buffer + produced, got);
        if (drained) {
            break;
        }
    }
    // Answers to the client's negotiation wait in the queue for the next
    // send, behind the text before them.
    return state_.editingKeys.Take(*clock_, buffer, produced, capacity);
}
int Link::InputFd() const {
    return state_.kind == LinkKind::Closed ? -1 : state_.inFd;
}
int Link::EditingKeyTimeoutMs() const {
    return state_.editingKeys.TimeoutMs(*clock_);
}
