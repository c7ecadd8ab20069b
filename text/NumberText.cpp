// Two-digit numbers and the numbers of switch values.
#include "text/NumberText.h"

#include <cstdint>
#include <limits>

#include "text/TextEdits.h"

std::string TwoDigits(int16_t n) {
    std::string digits = std::to_string(n);
    return n < 10 ? "0" + digits : digits;
}

namespace {

// Value of one digit in `base`, or -1 when it is none.
int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

}  // namespace

int32_t TextToLong(std::string_view text) {
    const std::string s = RemoveSpaces(text);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == s.size())
        return 0;  // no digits at all
    // The magnitude may reach 2^31 for the most negative value.
    const int64_t limit =
        static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0);
    int64_t value = 0;
    for (; i < s.size(); ++i) {
        const int d = DigitValue(s[i], base);
        if (d < 0)
            return 0;
        value = value * base + d;
        if (value > limit)
            return 0;
    }
    return static_cast<int32_t>(negative ? -value : value);
}
