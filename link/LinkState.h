// The open link's state, held by a Link (link/Link.h) and put back to this
// closed state at every close; the files of the link library (binding and
// opening, carrier, reading, writing) share it, and nothing outside link/
// reads it.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/LinkEditingKeys.h"
#include "link/Serial.h"
#include "link/Telnet.h"
#include "text/CharacterSet.h"
#include "text/Utf8Input.h"

enum class LinkKind { Closed, Stdio, Descriptor, Serial };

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
    TelnetSession telnetSession;  // begun when `telnet` is set
    bool lost = false;
    bool abandoned = false;  // nothing more is sent: the queue was dropped
    // Set by Link::EndSoon (monotonic ms): when the call began to end, and when
    // the caller last took bytes since then; -1 before.
    int64_t endSince = -1;
    int64_t endTakenAt = -1;
    // The output queue: every byte the caller is to get (door text, echo,
    // telnet answers), already encoded for the wire, in order. Bytes before
    // `queueHead` have been sent. Only Link::Send takes bytes out, and it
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
    EditingKeyDecoder editingKeys;  // the caller's cursor and editing keys
};

// Marks the caller as gone; the link reports no carrier from then on. The
// first loss of a call gives the call log its end reason (LinkCarrier.cpp).
void LoseCarrier(LinkState& link, const std::string& reason = "hang-up");
// Appends bytes ready for the wire to the output queue (the telnet
// session's answers and escaped text arrive here; LinkWrite.cpp).
void QueueWire(LinkState& link, const char* data, size_t count);
// Turns `count` received bytes (after telnet) into the caller's keys in
// place: UTF-8 into code page 437, a late cursor report dropped, DEL into
// Backspace. Returns the number of keys (LinkCharacterSet.cpp).
size_t DecodeKeys(LinkState& link, uint8_t* data, size_t count);
// Appends to `out` the bytes the caller's terminal gets for the code page
// 437 text `data` (unchanged for cp437; LinkCharacterSet.cpp).
void EncodeText(const LinkState& link, const uint8_t* data, size_t count, std::string& out);
