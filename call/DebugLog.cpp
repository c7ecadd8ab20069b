// DEBUG.LOG: appended to in debug mode, opened and closed for every line and
// never truncated, so that every debug run adds to what earlier runs left.
#include "call/DebugLog.h"

#include <array>

#include "call/Call.h"
#include "call/DoorState.h"
#include "os/Clock.h"
#include "os/Files.h"
#include "text/NumberText.h"

namespace {

constexpr std::array<const char*, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

}  // namespace

void DebugLog(Call& call, std::string_view text) {
    if (call.door.DebugMode)
        AppendLineToFile("DEBUG.LOG", text);
}

void AppendLineToFile(std::string_view fileName, std::string_view text) {
    if (fileName.empty())
        return;
    // Opened when it exists, created empty when not, in one step that never
    // follows a link and takes only a file of the door's own user.
    DosFile file = DosFile::OpenOrCreateOwn(fileName);
    file.Seek(file.Size());
    std::string line(text);
    line += "\r\n";
    file.Write(line.data(), line.size());
    file.Close();
}

std::string TimeStampText(Clock& clock) {
    const LocalDateTime now = clock.Now();  // time and date of one instant
    const int month = now.month >= 1 && now.month <= 12 ? now.month : 1;
    return std::string(kMonthNames[static_cast<size_t>(month - 1)]) + " " +
           TwoDigits(static_cast<int16_t>(now.day)) + " " +
           TwoDigits(static_cast<int16_t>(now.hour)) + ":" +
           TwoDigits(static_cast<int16_t>(now.minute)) + ":" +
           TwoDigits(static_cast<int16_t>(now.second));
}
