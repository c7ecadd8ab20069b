// Reading the answer to the character-set question.
#include "link/TerminalProbe.h"

#include <cstring>

namespace {

constexpr char kEsc = 0x1B;
// A row or column has at most this many digits; longer runs are no answer.
constexpr size_t kMaxDigits = 5;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads digits at `pos`; the number, and `pos` moved past them. Nothing when
// there are none or too many.
std::optional<int> Number(std::string_view b, size_t& pos) {
    const size_t start = pos;
    int value = 0;
    while (pos < b.size() && IsDigit(b[pos])) {
        if (pos - start == kMaxDigits) {
            return std::nullopt;
        }
        value = value * 10 + (b[pos] - '0');
        ++pos;
    }
    if (pos == start) {
        return std::nullopt;
    }
    return value;
}

// A report that begins at `begin` (an ESC).
std::optional<CursorReport> ReportAt(std::string_view b, size_t begin) {
    size_t pos = begin + 1;
    if (pos >= b.size() || b[pos] != '[') {
        return std::nullopt;
    }
    ++pos;
    const std::optional<int> row = Number(b, pos);
    if (!row || pos >= b.size() || b[pos] != ';') {
        return std::nullopt;
    }
    ++pos;
    const std::optional<int> column = Number(b, pos);
    if (!column || pos >= b.size() || b[pos] != 'R') {
        return std::nullopt;
    }
    return CursorReport{*row, *column, begin, pos + 1};
}

}  // namespace

std::optional<CursorReport> FindCursorReport(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == kEsc) {
            if (auto report = ReportAt(bytes, i)) {
                return report;
            }
        }
    }
    return std::nullopt;
}

CharacterSet CharacterSetForColumn(int column) {
    return column == 2 ? CharacterSet::Utf8 : CharacterSet::Cp437;
}

size_t DropCursorReport(uint8_t* data, size_t count, bool& dropped) {
    dropped = false;
    const std::string_view bytes(reinterpret_cast<const char*>(data), count);
    const std::optional<CursorReport> report = FindCursorReport(bytes);
    if (!report) {
        return count;
    }
    dropped = true;
    std::memmove(data + report->begin, data + report->end, count - report->end);
    return count - (report->end - report->begin);
}
