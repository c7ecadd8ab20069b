// Reading what the OS has ready, without waiting, through the telnet decoder
// on a telnet link and the caller's character set. The telnet answers are
// appended to the output queue; nothing is sent from here.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link/Link.h"
#include "link/LinkEditingKeys.h"
#include "link/LinkState.h"
#include "link/Telnet.h"
#include "os/FailureText.h"

namespace {

uint8_t telnetScratch[4096];

ssize_t ReadSome(uint8_t* buffer, size_t capacity) {
    if (OpenLink.inSocket) {
        return recv(OpenLink.inFd, buffer, capacity, MSG_DONTWAIT);
    }
    return read(OpenLink.inFd, buffer, capacity);
}
}  // namespace

size_t LinkRead(uint8_t* buffer, size_t capacity) {
    if (OpenLink.kind == LinkKind::Closed || OpenLink.lost) {
        return 0;
    }
    size_t produced = 0;
    size_t received = 0;  // bytes taken from the OS, before decoding
    // At most `capacity` bytes are taken per call, even when telnet commands
    // decode to nothing: a client that sends only negotiation is read no
    // faster than one who types, and its answers join the queue a read's
    // worth at a time (none while the queue is at its bound).
    while (produced < capacity && received < capacity &&
           (!OpenLink.telnet || LinkQueued() < kLinkQueueBound)) {
        uint8_t* target = OpenLink.telnet ? telnetScratch : buffer + produced;
        size_t room = capacity - (OpenLink.telnet ? received : produced);
        if (OpenLink.telnet && room > sizeof telnetScratch) {
            room = sizeof telnetScratch;
        }
        ssize_t r = ReadSome(target, room);
        if (r == 0) {
            LinkLoseCarrier("hang-up (end of file)");
            break;
        }
        if (r < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                // EIO on a hung-up pty, ECONNRESET...
                LinkLoseCarrier("hang-up (" + ReasonText(errno) + " on reading)");
            }
            break;
        }
        // Decoded bytes are never more than received ones, so they fit.
        size_t got = static_cast<size_t>(r);
        received += got;
        // A read that got less than it asked for took all the OS had: asking
        // again now would only return EAGAIN.
        const bool drained = got < room;
        if (OpenLink.telnet) {
            // Room for the decoded bytes: never more than were received, and
            // at most capacity - produced were asked for.
            got = TelnetDecode(target, got, buffer + produced);
            LinkQueueWire(TelnetWire().data(), TelnetWire().size());
            TelnetWire().clear();
        }
        produced += LinkDecodeKeys(buffer + produced, got);
        if (drained) {
            break;
        }
    }
    // Answers to the client's negotiation wait in the queue for the next
    // send, behind the text before them.
    return LinkEditingKeys(buffer, produced, capacity);
}
int LinkInputFd() {
    return OpenLink.kind == LinkKind::Closed ? -1 : OpenLink.inFd;
}
