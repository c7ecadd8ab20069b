// The caller's cursor and editing keys. A terminal sends an escape sequence
// for each (arrows, Home, End, Insert, Delete, Page Up and Down, F-keys:
// ESC [ parameters final, ESC O letter, ESC [ [ letter); each is one key that
// no prompt takes, so it is dropped whole instead of reaching a prompt as
// "[D" or "[3~". Other sequences (a terminal's answers) pass as before. Delete (ESC [ 3 ~) is
// Backspace, as DEL already is: the line editor edits at the end of the line, where both erase the
// last character. An Esc that no sequence byte follows within kCallerEscapeMs is the Esc key
// itself, delivered as before. A pure function of the bytes so far and the
// time since the last of them arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How long a begun sequence waits for its next byte before its Esc counts as
// the Esc key: longer than the console's, since a caller's bytes cross a
// network or a serial line (a sequence at 1200 bps takes 25 ms).
inline constexpr int kCallerEscapeMs = 100;

enum class CallerKeyStatus {
    Key,      // `length` bytes make the key `key`
    Partial,  // the bytes begin a sequence; wait for more
    Dropped,  // `length` bytes are an editing key that no prompt takes
};

struct CallerKeyResult {
    CallerKeyStatus status;
    size_t length;  // bytes taken from the front (0 when Partial)
    uint8_t key;    // the key, when status is Key
};

// Decodes the key at the front of `bytes` (not empty).
CallerKeyResult DecodeCallerKey(std::string_view bytes, int msSinceLastByte);

// Decodes all that `pending` holds into `keys`; a begun sequence stays in
// `pending`.
void DecodeCallerKeys(std::string& pending, int msSinceLastByte, std::string& keys);
