// SIGHUP (the caller hung up) and SIGTERM (the BBS ends the node) are turned
// into a flag that the comm driver and the key wait read as loss of carrier,
// so the call unwinds through its normal end. SIGPIPE and SIGXFSZ are ignored.
#pragma once

void InstallSignalHandlers();
bool HangupSignalled();
void ClearHangupForTests();
