// The character-set question's answer: cursor position reports found among
// other bytes or not, the column's verdict, and a late answer taken out of
// the caller's keys.
#include <gtest/gtest.h>

#include <string>

#include "link/TerminalProbe.h"

namespace {

using namespace std::string_literals;

// Feeds raw terminal input to the search for a cursor position report, ESC [ row ; column R, and
// checks what is built on its result. The column of a report decides the character set, and a
// report that arrives late is cut out of the input so that it is not taken for typed keys.
// Incomplete or malformed sequences count as ordinary input in both uses.
struct ReportCase {
    const char* name;
    std::string bytes;
    bool found;
    int row;
    int column;
    // The report's bytes as a half-open range: in AfterTypedKeys two keys precede six report
    // bytes, so it runs from 2 to 8.
    size_t begin;
    size_t end;
};

// Rows that are not found hold zeros that are not compared. AfterLoneEsc needs the search to start
// afresh at the second ESC, so its report begins at 1.
const ReportCase kReportCases[] = {
    {"Utf8Answer", "\x1b[1;2R", true, 1, 2, 0, 6},
    {"Cp437Answer", "\x1b[24;3R", true, 24, 3, 0, 7},
    {"AfterTypedKeys", "ab\x1b[5;2Rcd", true, 5, 2, 2, 8},
    {"AfterAnotherSequence", "\x1b[A\x1b[1;3R", true, 1, 3, 3, 9},
    {"AfterLoneEsc", "\x1b\x1b[1;2R", true, 1, 2, 1, 7},
    {"NotYetComplete", "\x1b[1;2", false, 0, 0, 0, 0},
    {"OnlyEsc", "\x1b", false, 0, 0, 0, 0},
    {"NoColumn", "\x1b[1;R", false, 0, 0, 0, 0},
    {"NoRow", "\x1b[;2R", false, 0, 0, 0, 0},
    {"OtherFinal", "\x1b[1;2H", false, 0, 0, 0, 0},
    {"TooManyDigits", "\x1b[123456;2R", false, 0, 0, 0, 0},
    {"PlainKeys", "R1;2R", false, 0, 0, 0, 0},
    {"Empty", "", false, 0, 0, 0, 0},
};

class CursorReports : public testing::TestWithParam<ReportCase> {};

TEST_P(CursorReports, AreFoundWhereTheyAre) {
    const ReportCase& c = GetParam();
    const std::optional<CursorReport> report = FindCursorReport(c.bytes);
    // An assertion, because the lines below dereference the report.
    ASSERT_EQ(report.has_value(), c.found);
    if (c.found) {
        EXPECT_EQ(report->row, c.row);
        EXPECT_EQ(report->column, c.column);
        EXPECT_EQ(report->begin, c.begin);
        EXPECT_EQ(report->end, c.end);
    }
}

INSTANTIATE_TEST_SUITE_P(Probe, CursorReports, testing::ValuesIn(kReportCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The probe's character is two bytes long: a UTF-8 terminal draws one cell and stands at column 2,
// a CP437 terminal draws two and stands at 3. Columns that fit neither count as CP437.
TEST(TerminalProbe, OnlyColumnTwoMeansUtf8) {
    EXPECT_EQ(CharacterSetForColumn(2), CharacterSet::Utf8);
    EXPECT_EQ(CharacterSetForColumn(3), CharacterSet::Cp437);
    EXPECT_EQ(CharacterSetForColumn(1), CharacterSet::Cp437);
    EXPECT_EQ(CharacterSetForColumn(80), CharacterSet::Cp437);
}

// The request is the cursor at column 1, one two-byte character, and the
// position request; the erase returns to column 1 and clears the line.
TEST(TerminalProbe, RequestAndEraseBytes) {
    EXPECT_EQ(kProbeRequest, "\r\xC3\xA9\x1b[6n"s);
    EXPECT_EQ(kProbeErase, "\r\x1b[K"s);
}

struct DropCase {
    const char* name;
    std::string bytes;
    std::string left;
    bool dropped;
};

// One call removes one report, so a second one stays in the input.
const DropCase kDropCases[] = {
    {"WholeRead", "\x1b[1;3R", "", true},
    {"KeysAround", "m\x1b[1;3Rq", "mq", true},
    {"OnlyTheFirst", "\x1b[1;3R\x1b[1;3R", "\x1b[1;3R", true},
    {"KeysAlone", "mq\r", "mq\r", false},
    {"ArrowKeyStays", "\x1b[A", "\x1b[A", false},
    {"CutReportStays", "\x1b[1;3", "\x1b[1;3", false},
};

class LateAnswers : public testing::TestWithParam<DropCase> {};

TEST_P(LateAnswers, LeaveTheKeysAroundThem) {
    // A copy, since the call below edits the buffer in place.
    std::string bytes = GetParam().bytes;
    bool dropped = false;
    // The result is the number of bytes kept, and what lies past it is leftover. KeysAround goes
    // in with 8 bytes and comes out with 2.
    const size_t n =
        DropCursorReport(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), dropped);
    EXPECT_EQ(bytes.substr(0, n), GetParam().left);
    EXPECT_EQ(dropped, GetParam().dropped);
}

INSTANTIATE_TEST_SUITE_P(Probe, LateAnswers, testing::ValuesIn(kDropCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
