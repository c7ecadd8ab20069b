// Control bytes and screen codes out of file texts, colour codes kept.
#include "text/ShownText.h"

#include <cstdint>

namespace {

bool IsIntroducer(uint8_t c) {
    return c == '~' || c == '`';
}

// The codes that act on the screen or the terminal rather than colour.
bool IsScreenCode(uint8_t c) {
    return c >= '1' && c <= '5';
}

bool IsControl(uint8_t c) {
    return c < 0x20 || c == 0x7F;
}

}  // namespace

std::string ShownText(std::string_view fileText) {
    std::string shown;
    shown.reserve(fileText.size());
    for (size_t i = 0; i < fileText.size(); ++i) {
        const auto c = static_cast<uint8_t>(fileText[i]);
        if (IsIntroducer(c)) {
            if (i + 1 < fileText.size() && !IsScreenCode(static_cast<uint8_t>(fileText[i + 1]))) {
                shown += fileText[i];
                shown += fileText[i + 1];
            }
            ++i;
        } else if (!IsControl(c)) {
            shown += fileText[i];
        }
    }
    return shown;
}
