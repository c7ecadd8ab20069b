// The open link's state, shared by the files of the link library (binding
// and opening, carrier, reading, writing); nothing outside link/
// includes it.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/Link.h"
#include "link/Serial.h"
#include "text/CharacterSet.h"
#include "text/Utf8Input.h"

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
    bool abandoned = false;  // nothing more is sent: the queue was dropped
    // Set by LinkEndSoon (monotonic ms): when the call began to end, and when
    // the caller last took bytes since then; -1 before.
    int64_t endSince = -1;
    int64_t endTakenAt = -1;
    // The output queue: every byte the caller is to get (door text, echo,
    // telnet answers), already encoded for the wire, in order. Bytes before
    // `queueHead` have been sent. Only LinkSend takes bytes out, and it
    // calls nothing that could add any.
    std::string queue;
    size_t queueHead = 0;
    // Monotonic ms since the queue last made progress while it held bytes
    // the OS refused; -1 while it is empty or the OS takes bytes.
    int64_t stalledSince = -1;
    int64_t modemLook = -1;              // when DCD was last looked at while output streamed
    std::vector<SavedFlags> savedFlags;  // put back newest first
    bool rawTerminal = false;
    termios savedTerminal = {};
    SerialLine serial;
    std::string uucpLock;     // the lock file of a serial device, removed at close
    std::string description;  // what the call log says about the link
    // The caller's character set (LinkCharacterSet.cpp): the one in use, how
    // it was chosen, the UTF-8 keys half read, and whether a cursor report
    // that came too late for the terminal question may still arrive.
    CharacterSet charset = CharacterSet::Cp437;
    std::string charsetReport = "cp437";
    bool charsetNamed = false;
    Utf8InputState utf8Input;
    bool lateAnswerGuard = false;
};

// Written by LinkOpen and LinkClose (LinkOpen.cpp); `lost` also by
// LinkLoseCarrier.
extern LinkState OpenLink;

// Marks the caller as gone; the link reports no carrier from then on. The
// first loss of a call gives the call log its end reason.
void LinkLoseCarrier(const std::string& reason = "hang-up");
// Appends bytes ready for the wire to the output queue (the telnet
// session's answers and escaped text arrive here).
void LinkQueueWire(const char* data, size_t count);
// Chooses the caller's character set from ZEVUR_CHARSET<port> once the link
// is open, asking the terminal when it says auto.
void LinkChooseCharacterSet(int port);
// Turns `count` received bytes (after telnet) into the caller's keys in
// place: UTF-8 into code page 437, a late cursor report dropped, DEL into
// Backspace. Returns the number of keys.
size_t LinkDecodeKeys(uint8_t* data, size_t count);
// Appends to `out` the bytes the caller's terminal gets for the code page
// 437 text `data` (unchanged for cp437).
void LinkEncodeText(const uint8_t* data, size_t count, std::string& out);
