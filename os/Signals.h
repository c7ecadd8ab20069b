// SIGHUP (the caller hung up) and SIGTERM (the BBS ends the node) are turned
// into a flag that the comm driver and the key wait read as loss of carrier,
// so the call unwinds through its normal end. SIGPIPE and SIGXFSZ are ignored.
#pragma once

void InstallSignalHandlers();
bool HangupSignalled();
// A descriptor that becomes readable when a hang-up signal arrives (the
// handler writes to a pipe), so that a wait that polls it ends at once even
// when the signal lands between its look at the flag and its sleep; -1 before
// the handlers are installed.
int HangupWakeFd();
// Empties that pipe of what a signal that set no flag here left in it (one
// that reached a forked child sharing the pipe).
void DrainHangupWake();
