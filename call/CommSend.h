// Sending to the caller through the comm driver: the writes that may wait
// for room in the link's queue, and the end's flush, both in the one wait of
// the call.
#pragma once

#include <cstddef>
#include <cstdint>

struct Call;
struct CommPort;

// Appends bytes for the caller to the link's queue; a writer that would take
// it past its bound first waits for room in the one wait (the console is
// drawn and the status keys act meanwhile). Dropped when the call has ended.
void CommSend(Call& call, const uint8_t* data, size_t count);
void CommSendByte(Call& call, uint8_t b);
// How many more bytes join the queue before what it holds goes to the OS in
// one large write (a screenful); unlimited with no port open.
size_t CommRoomBeforeSend(CommPort& port);
// Waits (in the one wait of the call) until the queue is sent or the caller
// is gone; then until a serial line has sent it. After CommEndSoon, what the
// caller does not take within its bound is dropped instead.
void CommFlush(Call& call);
