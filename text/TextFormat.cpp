// Decimal text of numbers and centring a line.
#include "text/TextFormat.h"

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
