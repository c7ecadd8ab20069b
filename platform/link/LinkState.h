// The open link's state, shared by the files of the link library (binding
// and opening, carrier, reading, writing); nothing outside platform/link/
// includes it.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CharacterSet.h"
#include "platform/Utf8Input.h"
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
    bool abandoned = false;  // the call was ended while a send waited: nothing more is sent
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

// The value of ZEVUR_COM<port>; null when unset or for port 0.
const char* LinkBindingOf(int port);
// Marks the caller as gone; the link reports no carrier from then on. The
// first loss of a call gives the call log its end reason.
void LinkLoseCarrier(const std::string& reason = "hang-up");
// Sends the queued telnet bytes; only as much as goes at once unless
// `mayWait`. False when carrier is lost meanwhile.
bool LinkSendWire(bool mayWait);
// Chooses the caller's character set from ZEVUR_CHARSET<port> once the link
// is open, asking the terminal when it says auto.
void LinkChooseCharacterSet(int port);
// Turns `count` received bytes (after telnet) into the caller's keys in
// place: UTF-8 into code page 437, a late cursor report dropped, DEL into
// Backspace. Returns the number of keys.
size_t LinkDecodeKeys(uint8_t* data, size_t count);
// Points `data` and `count` at the bytes the caller's terminal gets for
// the code page 437 text they name (unchanged for cp437).
void LinkEncodeText(const uint8_t*& data, size_t& count);
