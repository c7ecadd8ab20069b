// The editing-key decoder of the open link. Bytes without an Esc pass
// untouched when nothing is pending.
#include "link/LinkEditingKeys.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "link/CallerEditingKeys.h"
#include "os/Clock.h"

int EditingKeyDecoder::SinceLastByteMs(Clock& clock) const {
    const int64_t since = clock.MonotonicMs() - lastByteMs_;
    // A negative age counts as the full escape time, so a pending Esc settles at once; the cap
    // keeps the value within int.
    return since < 0 ? kCallerEscapeMs : static_cast<int>(std::min<int64_t>(since, 1000000));
}

size_t EditingKeyDecoder::Take(Clock& clock, uint8_t* buffer, size_t count, size_t capacity) {
    // Earlier bytes or keys still held rule out the shortcut, or new keys would overtake them.
    if (pending_.empty() && ready_.empty() && std::memchr(buffer, 27, count) == nullptr)
        return count;
    // An empty read leaves the stamp alone, so a pending Esc goes on ageing.
    if (count > 0) {
        pending_.append(reinterpret_cast<const char*>(buffer), count);
        lastByteMs_ = clock.MonotonicMs();
    }
    if (!pending_.empty())
        DecodeCallerKeys(pending_, SinceLastByteMs(clock), ready_);
    // With 5 keys ready and room for 3, 2 stay and TimeoutMs returns 0.
    const size_t given = std::min(ready_.size(), capacity);
    std::copy_n(ready_.begin(), given, buffer);
    ready_.erase(0, given);
    return given;
}

int EditingKeyDecoder::TimeoutMs(Clock& clock) const {
    if (!ready_.empty())
        return 0;
    if (pending_.empty())
        return -1;
    // Unclamped, an Esc 1 ms overdue would give -1, which means nothing is pending.
    return std::clamp(kCallerEscapeMs - SinceLastByteMs(clock), 0, kCallerEscapeMs);
}

void EditingKeyDecoder::Reset() {
    pending_.clear();
    ready_.clear();
}
