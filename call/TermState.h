// The switches of the output path and the key wait: which remote duties are
// off, whether the local echo and the carrier check are off, and MustLeave,
// the flag that ends the call: the call's `term`. The output path and the
// wait read them; the door's start-up, the key wait and the sysop keys set
// them.
#pragma once

struct TermStateRecord {
    bool MustLeave = false;
    bool RemoteOff = true;      // nothing goes to or comes from the caller
    bool RemoteTextOff = true;  // no escape sequences go to the caller
    bool CarrierCheckOff = false;
    bool LocalEchoOff = false;  // the local console gets no text
};
