// The reader of a terminal's cursor report on any bytes: a report found
// lies within the bytes and is one (ESC [ digits ; digits R), finding it
// again in its own bytes gives the same numbers, and dropping it takes
// exactly its bytes out and leaves the others in order.
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "link/TerminalProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<CursorReport> report = FindCursorReport(bytes);
    std::string dropped = bytes;
    bool found = false;
    const size_t left =
        DropCursorReport(reinterpret_cast<uint8_t*>(dropped.data()), dropped.size(), found);
    FUZZ_CHECK(found == report.has_value());
    if (!report) {
        FUZZ_CHECK(left == bytes.size() && dropped == bytes);
        return 0;
    }
    FUZZ_CHECK(report->begin < report->end && report->end <= bytes.size());
    const std::string own = bytes.substr(report->begin, report->end - report->begin);
    FUZZ_CHECK(own.size() >= 6 && own[0] == '\x1b' && own[1] == '[' && own.back() == 'R');
    const std::optional<CursorReport> again = FindCursorReport(own);
    FUZZ_CHECK(again && again->row == report->row && again->column == report->column &&
               again->begin == 0 && again->end == own.size());
    FUZZ_CHECK(dropped.substr(0, left) ==
               bytes.substr(0, report->begin) + bytes.substr(report->end));
    return 0;
}
