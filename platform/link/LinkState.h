// The open link's state, shared by the files of the link library (binding
// and opening, carrier, reading, writing); nothing outside platform/link/
// includes it.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/link/Link.h"
#include "platform/link/Serial.h"

struct SavedFlags {
    int fd;
    int flags;
};

struct LinkState {
    LinkKind kind = LinkKind::Closed;
    int inFd = -1;
    int outFd = -1;
    bool inSocket = false;
    bool outSocket = false;
    bool sameFile = true;  // input and output are one file: one hang-up check
    bool telnet = false;
    bool lost = false;
    std::vector<SavedFlags> savedFlags;  // put back newest first
    bool rawTerminal = false;
    termios savedTerminal = {};
    SerialLine serial;
    std::string uucpLock;     // the lock file of a serial device, removed at close
    std::string description;  // what the call log says about the link
};

// Written by LinkOpen and LinkClose (LinkOpen.cpp); `lost` also by
// LinkLoseCarrier.
extern LinkState OpenLink;

// The value of ZEVUR_COM<port>; null when unset or for port 0.
const char* LinkBindingOf(int port);
// Marks the caller as gone; the link reports no carrier from then on. The
// first loss of a call gives the call log its end reason.
void LinkLoseCarrier(const std::string& reason = "hang-up");
// Sends the queued telnet bytes; only as much as goes at once unless
// `mayWait`. False when carrier is lost meanwhile.
bool LinkSendWire(bool mayWait);
