// Sending to the caller: bytes join the link's queue, which reaches the OS in
// large writes; a writer that would take it past its bound, and the end's
// flush, wait for room in the one wait of the call.
#include "call/CommSend.h"

#include "call/Call.h"
#include "call/CallWait.h"
#include "call/Comm.h"
#include "link/Link.h"

namespace {

// Output that collects between two waits is handed to the OS once it would
// pass this much: a whole screen, so that one reaches the OS in one write.
constexpr size_t kSendAtQueued = 65536;

}  // namespace

void CommSend(Call& call, const uint8_t* data, size_t count) {
    if (!PortOpen || count == 0) {
        return;
    }
    if (CallerLink.Queued() + count > kLinkQueueBound &&
        !WaitForRoomInQueue(call, count < kLinkQueueBound ? count : kLinkQueueBound)) {
        return;  // the call ended meanwhile: nobody to send to
    }
    if (CallerLink.Queued() > 0 && CallerLink.Queued() + count > kSendAtQueued) {
        CallerLink.Send();  // what has collected goes out in one large write
    }
    CallerLink.Append(data, count);
}

void CommSendByte(Call& call, uint8_t b) {
    CommSend(call, &b, 1);
}

size_t CommRoomBeforeSend() {
    if (!PortOpen)
        return SIZE_MAX;
    const size_t queued = CallerLink.Queued();
    return queued < kSendAtQueued ? kSendAtQueued - queued : 0;
}

void CommFlush(Call& call) {
    if (PortOpen) {
        WaitUntilQueueSent(call);
        CallerLink.Drain();
    }
}
