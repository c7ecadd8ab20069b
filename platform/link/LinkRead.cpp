// Reading what the OS has ready, without waiting, through the telnet decoder
// on a telnet link and the caller's character set.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/FailureText.h"
#include "platform/link/Link.h"
#include "platform/link/LinkEditingKeys.h"
#include "platform/link/LinkState.h"
#include "platform/link/Telnet.h"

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
    while (produced < capacity) {
        uint8_t* target = OpenLink.telnet ? telnetScratch : buffer + produced;
        size_t room = capacity - produced;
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
        if (OpenLink.telnet) {
            got = TelnetDecode(target, got, buffer + produced);
        }
        produced += LinkDecodeKeys(buffer + produced, got);
    }
    if (OpenLink.telnet) {
        LinkSendWire(false);  // answers to the client's negotiation
    }
    return LinkEditingKeys(buffer, produced, capacity);
}
int LinkInputFd() {
    return OpenLink.kind == LinkKind::Closed ? -1 : OpenLink.inFd;
}
