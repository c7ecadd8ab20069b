// The caller's received keys through the editing-key decoder
// (link/CallerEditingKeys): a sequence that a read ends in the middle of
// waits for the next read, and a lone Esc for the escape time.
#pragma once

#include <cstddef>
#include <cstdint>

// Passes the `count` keys a read put in `buffer` (room for `capacity`)
// through the decoder, after what was pending; returns how many keys the
// buffer holds now. Keys that do not fit wait for the next call.
size_t LinkEditingKeys(uint8_t* buffer, size_t count, size_t capacity);
// Milliseconds until a pending Esc settles (0 when keys wait for room);
// -1 when nothing is pending, so the one wait need not wake for it.
int LinkEditingKeyTimeoutMs();
// Forgets what is pending (the link closed).
void LinkEditingKeysReset();
