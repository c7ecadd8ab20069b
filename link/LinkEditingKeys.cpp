// The editing-key decoder of the open link. Bytes without an Esc pass
// untouched when nothing is pending.
#include "link/LinkEditingKeys.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "link/CallerEditingKeys.h"
#include "os/Clock.h"

namespace {

// The clock source's monotonic time, so that a test's fake clock, which
// moves on in the waits, settles an Esc as time does.
int64_t NowMs() {
    return ClockMonotonicMs();
}

}  // namespace

int EditingKeyDecoder::SinceLastByteMs() const {
    const int64_t since = NowMs() - lastByteMs_;
    return since < 0 ? kCallerEscapeMs : static_cast<int>(std::min<int64_t>(since, 1000000));
}

size_t EditingKeyDecoder::Take(uint8_t* buffer, size_t count, size_t capacity) {
    if (pending_.empty() && ready_.empty() && std::memchr(buffer, 27, count) == nullptr)
        return count;
    if (count > 0) {
        pending_.append(reinterpret_cast<const char*>(buffer), count);
        lastByteMs_ = NowMs();
    }
    if (!pending_.empty())
        DecodeCallerKeys(pending_, SinceLastByteMs(), ready_);
    const size_t given = std::min(ready_.size(), capacity);
    std::copy_n(ready_.begin(), given, buffer);
    ready_.erase(0, given);
    return given;
}

int EditingKeyDecoder::TimeoutMs() const {
    if (!ready_.empty())
        return 0;
    if (pending_.empty())
        return -1;
    return std::clamp(kCallerEscapeMs - SinceLastByteMs(), 0, kCallerEscapeMs);
}

void EditingKeyDecoder::Reset() {
    pending_.clear();
    ready_.clear();
}
