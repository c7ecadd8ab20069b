// The caller's key decoder: the sequences of cursor and editing keys as the
// usual terminals send them are one key each, dropped (Delete as
// Backspace); a begun sequence waits for its next byte; an Esc that nothing
// follows in time is the Esc key; a terminal's answers pass as before.
#include <gtest/gtest.h>

#include <string>

#include "link/CallerEditingKeys.h"

namespace {

using namespace std::string_literals;

struct DecodeCase {
    const char* test;
    std::string bytes;
    int ms;  // since the last byte
    CallerKeyStatus status;
    size_t length;
    uint8_t key;
};

class CallerKeyDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CallerKeyDecodeTest, Decodes) {
    const DecodeCase& c = GetParam();
    const CallerKeyResult result = DecodeCallerKey(c.bytes, c.ms);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.length, c.length);
    if (c.status == CallerKeyStatus::Key) {
        EXPECT_EQ(result.key, c.key);
    }
}

constexpr auto kKey = CallerKeyStatus::Key;
constexpr auto kDropped = CallerKeyStatus::Dropped;
constexpr auto kPartial = CallerKeyStatus::Partial;

INSTANTIATE_TEST_SUITE_P(
    Keys, CallerKeyDecodeTest,
    ::testing::Values(DecodeCase{"PlainLetter", "a", 0, kKey, 1, 'a'},
                      DecodeCase{"Backspace", "\b", 0, kKey, 1, 8},
                      DecodeCase{"ArrowLeft", "\x1b[D", 0, kDropped, 3, 0},
                      DecodeCase{"ArrowUpThenText", "\x1b[Axy", 0, kDropped, 3, 0},
                      DecodeCase{"ArrowSs3", "\x1bOD", 0, kDropped, 3, 0},
                      DecodeCase{"HomeVt", "\x1b[1~", 0, kDropped, 4, 0},
                      DecodeCase{"HomeXterm", "\x1b[H", 0, kDropped, 3, 0},
                      DecodeCase{"HomeSs3", "\x1bOH", 0, kDropped, 3, 0},
                      DecodeCase{"EndVt", "\x1b[4~", 0, kDropped, 4, 0},
                      DecodeCase{"EndSs3", "\x1bOF", 0, kDropped, 3, 0},
                      DecodeCase{"Insert", "\x1b[2~", 0, kDropped, 4, 0},
                      DecodeCase{"DeleteIsBackspace", "\x1b[3~", 0, kKey, 4, 8},
                      DecodeCase{"PageUp", "\x1b[5~", 0, kDropped, 4, 0},
                      DecodeCase{"PageDown", "\x1b[6~", 0, kDropped, 4, 0},
                      DecodeCase{"F1Ss3", "\x1bOP", 0, kDropped, 3, 0},
                      DecodeCase{"F5", "\x1b[15~", 0, kDropped, 5, 0},
                      DecodeCase{"F12", "\x1b[24~", 0, kDropped, 5, 0},
                      DecodeCase{"F1LinuxConsole", "\x1b[[A", 0, kDropped, 4, 0},
                      DecodeCase{"ShiftArrow", "\x1b[1;2C", 0, kDropped, 6, 0},
                      DecodeCase{"CtrlDelete", "\x1b[3;5~", 0, kDropped, 6, 0},
                      DecodeCase{"ShiftTab", "\x1b[Z", 0, kDropped, 3, 0},
                      // Begun, within the escape time: wait for the rest.
                      DecodeCase{"EscAlone", "\x1b", 0, kPartial, 0, 0},
                      DecodeCase{"EscAloneJustBeforeTheTime", "\x1b", kCallerEscapeMs - 1, kPartial,
                                 0, 0},
                      DecodeCase{"CsiBegun", "\x1b[", 20, kPartial, 0, 0},
                      DecodeCase{"CsiParameters", "\x1b[1;", 20, kPartial, 0, 0},
                      DecodeCase{"Ss3Begun", "\x1bO", 20, kPartial, 0, 0},
                      DecodeCase{"LinuxConsoleBegun", "\x1b[[", 20, kPartial, 0, 0},
                      // The time is up: the Esc key, the rest plain bytes afterwards.
                      DecodeCase{"LoneEsc", "\x1b", kCallerEscapeMs, kKey, 1, 27},
                      DecodeCase{"EscThenBracketLate", "\x1b[", kCallerEscapeMs, kKey, 1, 27},
                      DecodeCase{"EscThenOLate", "\x1bO", 500, kKey, 1, 27},
                      // Esc and a key that begins no sequence: the two keys as before.
                      DecodeCase{"EscThenLetter", "\x1bx", 0, kKey, 1, 27},
                      DecodeCase{"EscEsc", "\x1b\x1b[A", 0, kKey, 1, 27},
                      // A terminal's answers, and what no key sends, pass unchanged.
                      DecodeCase{"CursorReport", "\x1b[24;80R", 0, kKey, 1, 27},
                      DecodeCase{"DeviceAttributes", "\x1b[?1;2c", 0, kKey, 1, 27},
                      DecodeCase{"ColourCode", "\x1b[1;32m", 0, kKey, 1, 27},
                      DecodeCase{"Ss3NotAKey", "\x1bOx", 0, kKey, 1, 27},
                      DecodeCase{"ControlByteInside", "\x1b[1\r", 0, kKey, 1, 27},
                      DecodeCase{"TooLong", "\x1b[" + std::string(40, '1'), 0, kKey, 1, 27}),
    [](const auto& row) { return std::string(row.param.test); });

struct StreamCase {
    const char* test;
    std::string bytes;
    int ms;
    std::string keys;
    std::string left;
};

class CallerKeysStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CallerKeysStreamTest, DecodesAllThatIsWhole) {
    const StreamCase& c = GetParam();
    std::string pending = c.bytes;
    std::string keys;
    DecodeCallerKeys(pending, c.ms, keys);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(pending, c.left);
}

INSTANTIATE_TEST_SUITE_P(Streams, CallerKeysStreamTest,
                         ::testing::Values(
                             // The trap: "[3", "[D", "[1" no longer reach the codename.
                             StreamCase{"CodenameWithEditingKeys",
                                        "ab\x1b[3~c\x1b[D\x1b[1~\x1bOHd\r", 0, "ab\bcd\r", ""},
                             StreamCase{"EndsInABegunSequence", "ab\x1b[1", 0, "ab", "\x1b[1"},
                             StreamCase{"EndsInAnEsc", "q\x1b", 0, "q", "\x1b"},
                             StreamCase{"EscSettled", "q\x1b", kCallerEscapeMs, "q\x1b", ""},
                             StreamCase{"AnswerPasses", "m\x1b[1;3Rq", 0, "m\x1b[1;3Rq", ""},
                             StreamCase{"Nothing", "", 0, "", ""}),
                         [](const auto& row) { return std::string(row.param.test); });

}  // namespace
