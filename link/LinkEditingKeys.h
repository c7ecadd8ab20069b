// The caller's received keys through the editing-key decoder
// (link/CallerEditingKeys): a sequence that a read ends in the middle of
// waits for the next read, and a lone Esc for the escape time. One decoder
// per open link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/Clock.h"

class EditingKeyDecoder {
  public:
    // Passes the `count` keys a read put in `buffer` (room for `capacity`)
    // through the decoder, after what was pending; returns how many keys the
    // buffer holds now. Keys that do not fit wait for the next call.
    size_t Take(Clock& clock, uint8_t* buffer, size_t count, size_t capacity);
    // Milliseconds until a pending Esc settles (0 when keys wait for room);
    // -1 when nothing is pending, so the one wait need not wake for it.
    int TimeoutMs(Clock& clock) const;
    // Forgets what is pending (the link closed).
    void Reset();

  private:
    int SinceLastByteMs(Clock& clock) const;

    // The bytes of a begun sequence, the moment the last of them came, and
    // decoded keys the last read had no room for.
    std::string pending_;
    std::string ready_;
    int64_t lastByteMs_ = 0;
};
