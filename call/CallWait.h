// The one wait of the call. Every wait of the door sleeps here: it sends
// what the link's queue holds, reads the caller's bytes into the receive
// ring, looks at the carrier and the stuck-send limit, brings the local
// console and the monitors up to date, and sleeps in one poll on the
// caller's link (for input, and for room while the queue holds bytes), the
// local keyboard and the monitors until something may have happened or the
// next time limit of its caller comes due. Nothing here runs the sysop's
// keys or the chat: the key wait runs them after a pass returns; a writer
// waiting for room lets the status keys act (StatusBar).
#pragma once

#include <cstddef>

struct Call;

// One pass for a key wait or the chat: sleeps until input may be pending
// from either side, the carrier may have changed, or `maxMs` passes (-1: no
// limit). A pending lone Esc on the local keyboard shortens the sleep.
void SleepUntilInputOrTick(Call& call, int maxMs);
// A writer that would take the queue past its bound waits here, in passes,
// until `count` more bytes fit or the link's call ends (carrier lost, the
// stuck-send limit, the queue dropped: after the sysop's F6, once the caller
// has taken nothing for two seconds or ten seconds have passed). True when
// the bytes may be written.
bool WaitForRoomInQueue(Call& call, size_t count);
// The end of the call: waits in passes until the queue is empty or the
// link's call ends (as above).
void WaitUntilQueueSent(Call& call);
// A pause of a show (the sweep's spinner): sleeps `ms` in the one wait, and
// nothing else (what the caller sent waits for the next key wait). False, at
// once, when the call must end: SIGTERM or SIGHUP, or the carrier gone.
bool PauseForShow(Call& call, int ms);
// The duties of a pass without its sleep, at most every 100 ms: the key wait
// and the chat call it for every key they take, so that a caller who keeps
// keys pending (and so never lets them sleep) still leaves the console and
// the monitors up to date and his output flowing.
void KeepCallUpToDate(Call& call);
