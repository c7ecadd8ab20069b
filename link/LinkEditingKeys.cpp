// The decoder's state for the open link: the bytes of a begun sequence, the
// moment the last of them came, and decoded keys the last read had no room
// for. Bytes without an Esc pass untouched when nothing is pending.
#include "link/LinkEditingKeys.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "link/CallerEditingKeys.h"
#include "os/Clock.h"

namespace {

std::string pending;
std::string ready;
int64_t lastByteMs = 0;

// The clock source's monotonic time, so that a test's fake clock, which
// moves on in the waits, settles an Esc as time does.
int64_t NowMs() {
    return ClockMonotonicMs();
}

int SinceLastByteMs() {
    const int64_t since = NowMs() - lastByteMs;
    return since < 0 ? kCallerEscapeMs : static_cast<int>(std::min<int64_t>(since, 1000000));
}

}  // namespace

size_t LinkEditingKeys(uint8_t* buffer, size_t count, size_t capacity) {
    if (pending.empty() && ready.empty() && std::memchr(buffer, 27, count) == nullptr)
        return count;
    if (count > 0) {
        pending.append(reinterpret_cast<const char*>(buffer), count);
        lastByteMs = NowMs();
    }
    if (!pending.empty())
        DecodeCallerKeys(pending, SinceLastByteMs(), ready);
    const size_t given = std::min(ready.size(), capacity);
    std::copy_n(ready.begin(), given, buffer);
    ready.erase(0, given);
    return given;
}

int LinkEditingKeyTimeoutMs() {
    if (!ready.empty())
        return 0;
    if (pending.empty())
        return -1;
    return std::clamp(kCallerEscapeMs - SinceLastByteMs(), 0, kCallerEscapeMs);
}

void LinkEditingKeysReset() {
    pending.clear();
    ready.clear();
}
