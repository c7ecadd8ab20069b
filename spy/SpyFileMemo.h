// What the call remembers of ZEVUR.DAT between its operations on it: what
// the entry pass left there for the caller's player, so that the menu's
// first look for his spy needs no second read while the file is still that
// version, and how many sightings the entry passes posted. Part of the
// game's state (Game::spyFile); spy/SpyRecords.cpp reads and writes it, and
// every write of ours to the file forgets what the pass saw.
#pragma once

#include <cstdint>

#include "os/FileStamp.h"
#include "spy/SpyRecord.h"

struct SpyFileMemo {
    // What the entry pass left in ZEVUR.DAT for `player`, with the stamp of
    // the file as it stood then; valid only after a pass, until the next
    // write of ours.
    struct KnownSpy {
        bool valid = false;
        FileStamp stamp;
        uint8_t player = 0;
        bool has = false;  // whether he had a spy; then `spy` is his first
        SpyRecord spy;
    };

    KnownSpy afterEntry;
    // Appended to MSGSTACK.KR by the entry passes of this call (a try that
    // had to decide again counts only once).
    int64_t entrySightings = 0;
};
