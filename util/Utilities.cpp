// Files by name on top of the directory search, decimal text of numbers,
// centring a line and the minute of the year.
#include "util/Utilities.h"

#include "platform/Clock.h"
#include "platform/Files.h"

namespace {

// A plain directory (exactly 10h) is no file; a directory that also carries
// the read-only or archive bit counts as one, as on DOS.
bool CountsAsFile(const DirEntry& entry) {
    return entry.attr != kAttrDirectory;
}

}  // namespace

bool FileExists(std::string_view name) {
    for (const DirEntry& entry : FindFiles(name, kAttrAnyEntry)) {
        if (CountsAsFile(entry))
            return true;
    }
    return false;
}

int32_t FileSizeTotal(std::string_view name) {
    if (!FileExists(name))
        return 0;
    uint32_t total = 0;  // adds up modulo 2^32, as a 32-bit sum does
    for (const DirEntry& entry : FindFiles(name, kAttrAnyEntry)) {
        if (CountsAsFile(entry))
            total += static_cast<uint32_t>(entry.size);
    }
    return static_cast<int32_t>(total);
}

void DeleteFileIfExists(std::string_view name) {
    if (!FileExists(name))
        return;
    try {
        EraseFile(name);
    } catch (const RuntimeError&) {
        // A file that cannot be erased stays; the program goes on.
    }
}

std::string NumToStr(int32_t n) {
    return std::to_string(n);
}

std::string CenterText(std::string_view text) {
    long pad = 38 - static_cast<long>(text.size() / 2);
    if (pad < 0)
        pad = 0;
    std::string line(static_cast<size_t>(pad), ' ');
    line.append(text);
    return line;
}

int32_t MinutesOfYear() {
    // One reading for time and date, so that midnight cannot fall between.
    LocalDateTime now = ClockNow();
    static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int days = now.day - 1;
    for (int m = 1; m < now.month && m <= 12; ++m) {
        days += kMonthDays[m - 1];
        if (m == 2 && now.year % 4 == 0)
            ++days;  // every fourth year, no other rule
    }
    return days * 1440 + now.hour * 60 + now.minute;
}
