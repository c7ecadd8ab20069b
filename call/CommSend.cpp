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
    if (!call.comm.portOpen || count == 0) {
        return;
    }
    if (call.comm.link.Queued() + count > kLinkQueueBound &&
        !WaitForRoomInQueue(call, count < kLinkQueueBound ? count : kLinkQueueBound)) {
        return;  // the call ended meanwhile: nobody to send to
    }
    if (call.comm.link.Queued() > 0 && call.comm.link.Queued() + count > kSendAtQueued) {
        call.comm.link.Send();  // what has collected goes out in one large write
    }
    call.comm.link.Append(data, count);
}

void CommSendByte(Call& call, uint8_t b) {
    CommSend(call, &b, 1);
}

size_t CommRoomBeforeSend(CommPort& port) {
    if (!port.portOpen)
        return SIZE_MAX;
    const size_t queued = port.link.Queued();
    return queued < kSendAtQueued ? kSendAtQueued - queued : 0;
}

void CommFlush(Call& call) {
    if (call.comm.portOpen) {
        WaitUntilQueueSent(call);
        call.comm.link.Drain();
    }
}
