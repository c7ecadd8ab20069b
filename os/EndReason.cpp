// The call's end reason: one text, set once.
#include "os/EndReason.h"

namespace {

// Process-wide: the process serves one call, and the reason is noted from
// wherever its end is first seen (a signal's flag, the link, the sysop's key).
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::string endReason;

}  // namespace

void CallLogNoteEnd(std::string_view reason) {
    if (endReason.empty())
        endReason = std::string(reason);
}

const std::string& CallLogEndReason() {
    return endReason;
}

void ForgetCallEndReason() {
    endReason.clear();
}
