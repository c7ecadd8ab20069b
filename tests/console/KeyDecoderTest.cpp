// Key decoder: terminal bytes into PC keys, as a table of key names (as
// tmux names them), the bytes a terminal sends, and the PC key bytes.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "console/KeyDecoder.h"

namespace {

using namespace std::string_literals;

// One row of the table: what goes into DecodeKeys and what both of its outputs must hold
// afterwards. A row with keys and pending both empty says the bytes are consumed without giving a
// key.
struct KeyCase {
    // Serves as the failure message, the printed parameter and, with its punctuation replaced,
    // part of the test's name.
    const char* name;
    // A std::string rather than a char pointer, because the NUL of C-Space is input and must count
    // towards the length.
    std::string bytes;
    // Decides the fate of an unfinished tail: "\x1b[1" stays pending at kNow, but at kLater comes
    // out as the three keys Escape, [ and 1.
    int msSinceLastByte;
    std::string keys;     // PC key bytes delivered
    std::string pending;  // bytes still waiting for the rest of a sequence
};

// An extended PC key is two bytes, NUL and then the scan code, so Ext(0x3B) is 00 3B. The s suffix
// matters: a plain "\0" would convert to an empty string and lose the NUL.
std::string Ext(int scan) {
    return "\0"s + static_cast<char>(scan);
}

const int kNow = 0;               // the bytes have just arrived
// Exactly the settle time already counts as settled; one millisecond less still waits, as
// SaysNotYetUntilTheSequenceEnds checks.
const int kLater = kEscSettleMs;  // nothing more has come for the settle time

// Some literals are split after "\x1b" because a hex escape takes in every hex digit that follows:
// "\x1bc" would be read as one escape, not as ESC and the letter c. Keep the split when adding
// rows whose next character is 0-9, a-f or A-F.
const KeyCase kKeyCases[] = {
    {"a", "a", kNow, "a", ""},
    {"Z", "Z", kNow, "Z", ""},
    {"Space", " ", kNow, " ", ""},
    {"~", "~", kNow, "~", ""},
    {"Enter (CR)", "\r", kNow, "\r", ""},
    {"Enter (LF)", "\n", kNow, "\r", ""},
    {"BSpace (DEL)", "\x7f", kNow, "\b", ""},
    {"BSpace (BS)", "\b", kNow, "\b", ""},
    {"Tab", "\t", kNow, "\t", ""},
    {"C-a", "\x01", kNow, "\x01", ""},
    {"C-c", "\x03", kNow, "\x03", ""},
    {"C-p", "\x10", kNow, "\x10", ""},
    {"C-z", "\x1a", kNow, "\x1a", ""},
    {"C-Space (NUL) is no key", "\0"s, kNow, "", ""},
    {"F1 (SS3)", "\x1bOP", kNow, Ext(0x3B), ""},
    {"F2 (SS3)", "\x1bOQ", kNow, Ext(0x3C), ""},
    {"F3 (SS3)", "\x1bOR", kNow, Ext(0x3D), ""},
    {"F4 (SS3)", "\x1bOS", kNow, Ext(0x3E), ""},
    {"F1 (CSI 11~)", "\x1b[11~", kNow, Ext(0x3B), ""},
    {"F4 (CSI 14~)", "\x1b[14~", kNow, Ext(0x3E), ""},
    {"F5", "\x1b[15~", kNow, Ext(0x3F), ""},
    {"F6", "\x1b[17~", kNow, Ext(0x40), ""},
    {"F7", "\x1b[18~", kNow, Ext(0x41), ""},
    {"F8", "\x1b[19~", kNow, Ext(0x42), ""},
    {"F9", "\x1b[20~", kNow, Ext(0x43), ""},
    {"F10", "\x1b[21~", kNow, Ext(0x44), ""},
    {"F1 (Linux console)", "\x1b[[A", kNow, Ext(0x3B), ""},
    {"F5 (Linux console)", "\x1b[[E", kNow, Ext(0x3F), ""},
    {"S-F1", "\x1b[1;2P", kNow, Ext(0x54), ""},
    {"C-F6", "\x1b[17;5~", kNow, Ext(0x63), ""},
    {"M-F10", "\x1b[21;3~", kNow, Ext(0x71), ""},
    {"F11 is no key", "\x1b[23~", kNow, "", ""},
    {"F12 is no key", "\x1b[24~", kNow, "", ""},
    {"M-c",
     "\x1b"
     "c",
     kNow, Ext(0x2E), ""},
    {"M-C",
     "\x1b"
     "C",
     kNow, Ext(0x2E), ""},
    {"M-a",
     "\x1b"
     "a",
     kNow, Ext(0x1E), ""},
    {"M-m",
     "\x1b"
     "m",
     kNow, Ext(0x32), ""},
    {"M-q",
     "\x1b"
     "q",
     kNow, Ext(0x10), ""},
    {"M-z",
     "\x1b"
     "z",
     kNow, Ext(0x2C), ""},
    {"M-1",
     "\x1b"
     "1",
     kNow, Ext(0x78), ""},
    {"M-0",
     "\x1b"
     "0",
     kNow, Ext(0x81), ""},
    {"Up", "\x1b[A", kNow, Ext(0x48), ""},
    {"Down", "\x1b[B", kNow, Ext(0x50), ""},
    {"Right", "\x1b[C", kNow, Ext(0x4D), ""},
    {"Left", "\x1b[D", kNow, Ext(0x4B), ""},
    {"Up (application mode)", "\x1bOA", kNow, Ext(0x48), ""},
    {"C-Left counts as Left", "\x1b[1;5D", kNow, Ext(0x4B), ""},
    {"Home (CSI H)", "\x1b[H", kNow, Ext(0x47), ""},
    {"End (SS3 F)", "\x1bOF", kNow, Ext(0x4F), ""},
    {"Home (CSI 1~)", "\x1b[1~", kNow, Ext(0x47), ""},
    {"IC", "\x1b[2~", kNow, Ext(0x52), ""},
    {"DC", "\x1b[3~", kNow, Ext(0x53), ""},
    {"End (CSI 4~)", "\x1b[4~", kNow, Ext(0x4F), ""},
    {"PPage", "\x1b[5~", kNow, Ext(0x49), ""},
    {"NPage", "\x1b[6~", kNow, Ext(0x51), ""},
    {"BTab", "\x1b[Z", kNow, Ext(0x0F), ""},
    {"KPEnter", "\x1bOM", kNow, "\r", ""},
    // Sequences that have only begun wait for the rest...
    {"Escape, just pressed", "\x1b", kNow, "", "\x1b"},
    {"F6 begun", "\x1b[1", kNow, "", "\x1b[1"},
    {"F1 begun", "\x1bO", kNow, "", "\x1bO"},
    {"a, then F10 begun", "a\x1b[21", kNow, "a", "\x1b[21"},
    {"UTF-8 begun", "\xe2\x94", kNow, "", "\xe2\x94"},
    // ...and settle when nothing more comes.
    {"Escape", "\x1b", kLater, "\x1b", ""},
    {"Escape, then [ and 1", "\x1b[1", kLater, "\x1b[1", ""},
    {"ESC O alone is M-O", "\x1bO", kLater, Ext(0x18), ""},
    {"Escape Escape", "\x1b\x1b", kNow, "\x1b", "\x1b"},
    {"Escape, then Space", "\x1b ", kNow, "\x1b ", ""},
    {"Escape, then Up", "\x1b\x1b[A", kNow, "\x1b" + Ext(0x48), ""},
    {"UTF-8 cut off", "\xe2\x94", kLater, "", ""},
    // Several keys in one read.
    {"F1 F6 M-c",
     "\x1bOP\x1b[17~\x1b"
     "c",
     kNow, Ext(0x3B) + Ext(0x40) + Ext(0x2E), ""},
    {"q Enter", "q\r", kNow, "q\r", ""},
    // Reports and unknown sequences are swallowed whole.
    {"unknown CSI", "\x1b[99~x", kNow, "x", ""},
    {"cursor report", "\x1b[12;40Rx", kNow, "x", ""},
    {"cursor report on row 1", "\x1b[1;40Rx", kNow, "x", ""},
    {"private report", "\x1b[?1;2cx", kNow, "x", ""},
    {"focus in", "\x1b[Ix", kNow, "x", ""},
    {"control byte cuts a CSI", "\x1b[1\x03", kNow, "\x03", ""},
    // UTF-8 of code page 437 characters.
    {"UTF-8 box line", "\xe2\x94\x80", kNow, "\xc4", ""},
    {"UTF-8 half block", "\xe2\x96\x8c", kNow, "\xdd", ""},
    {"UTF-8 e acute", "\xc3\xa9", kNow, "\x82", ""},
    {"UTF-8 without a CP437 form", "\xe2\x82\xac", kNow, "", ""},
    {"UTF-8 smiley is no Ctrl-A", "\xe2\x98\xba", kNow, "", ""},
    {"stray continuation byte",
     "\x80"
     "a",
     kNow, "a", ""},
    {"lead byte, then ASCII",
     "\xc3"
     "a",
     kNow, "a", ""},
    {"overlong encoding", "\xe0\x80\xaf", kNow, "", ""},
};

// GoogleTest finds this overload through the namespace of KeyCase, so it has to stay beside the
// struct. It shows a row by its name instead of a dump of its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyDecoderTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderTable, DeliversPcKeys) {
    const KeyCase& c = GetParam();
    // A copy, because DecodeKeys takes the bytes it has used off the front and leaves the
    // unfinished tail in place.
    std::string pending = c.bytes;
    std::string keys;
    DecodeKeys(pending, c.msSinceLastByte, keys);
    EXPECT_EQ(keys, c.keys) << c.name;
    EXPECT_EQ(pending, c.pending) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyDecoderTable, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& row) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "F1 (SS3)" turns into "F1__SS3_".
                             std::string name;
                             for (const char* p = row.param.name; *p; ++p) {
                                 // The cast keeps a negative char away from isalnum, where it
                                 // would be undefined behaviour.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             // The index keeps names unique even if two rows reduce to the same
                             // text; row 3, "~", is "3__". Inserting a row renumbers the tests
                             // after it.
                             return std::to_string(row.index) + "_" + name;
                         });

// The alphabet of Alt keys follows the PC keyboard's rows.
TEST(KeyDecoder, AltLettersGiveTheirScanCodes) {
    // One scan code per letter from a to z: index 2 is 0x2E, the code the M-c row of the table
    // expects.
    const std::string scans =
        "\x1e\x30\x2e\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32"
        "\x31\x18\x19\x10\x13\x1f\x14\x16\x2f\x11\x2d\x15\x2c";
    for (int i = 0; i < 26; ++i) {
        const char letter = static_cast<char>('a' + i);
        const KeyDecodeResult r = DecodeKey("\x1b"s + letter, kNow);
        // Stops at the first letter that fails, since key and length mean little without a
        // complete decode.
        ASSERT_EQ(r.status, KeyDecodeStatus::Complete) << letter;
        EXPECT_EQ(r.key, Ext(static_cast<unsigned char>(scans[static_cast<size_t>(i)]))) << letter;
        EXPECT_EQ(r.length, 2u);
    }
}

TEST(KeyDecoder, SaysNotYetUntilTheSequenceEnds) {
    const std::string f6 = "\x1b[17~";
    // Tries the proper prefixes of the five-byte sequence, 1 to 4 bytes long, at the last
    // millisecond before settling.
    for (size_t n = 1; n < f6.size(); ++n) {
        const KeyDecodeResult r = DecodeKey(f6.substr(0, n), kEscSettleMs - 1);
        EXPECT_EQ(r.status, KeyDecodeStatus::Partial) << n;
        // Length is the number of bytes to consume, so zero leaves a partial sequence whole for
        // the next read.
        EXPECT_EQ(r.length, 0u);
    }
    const KeyDecodeResult whole = DecodeKey(f6, kNow);
    EXPECT_EQ(whole.status, KeyDecodeStatus::Complete);
    EXPECT_EQ(whole.length, f6.size());
}

TEST(KeyDecoder, DroppedBytesAreReportedInvalid) {
    const KeyDecodeResult r = DecodeKey("\x1b[24~rest", kNow);
    EXPECT_EQ(r.status, KeyDecodeStatus::Invalid);
    // An invalid result still has a length, which lets the caller step over ESC [ 2 4 ~ and go on
    // at "rest".
    EXPECT_EQ(r.length, 5u);
    EXPECT_TRUE(r.key.empty());
}

TEST(KeyDecoder, EndlessSequenceIsDroppedNotHeld) {
    // Longer than any key's sequence: its first 33 bytes are noise and go,
    // and what follows is read afresh, the same however the reads fall.
    const std::string bytes = "\x1b[" + std::string(100, '1') + "~";
    std::string pending = bytes;
    std::string whole;
    DecodeKeys(pending, kNow, whole);
    EXPECT_TRUE(pending.empty());
    // The 33 dropped bytes are ESC, [ and 31 of the ones, which leaves 100 - 31 = 69 ones and the
    // tilde as ordinary keys.
    EXPECT_EQ(whole, std::string(69, '1') + "~");
    // The cuts fall before, at and beyond the 33-byte limit. With 40, the first read drops 33
    // bytes and gives 7 ones, and the second adds the other 62 and the tilde.
    for (size_t cut : {size_t{20}, size_t{33}, size_t{40}}) {
        std::string first = bytes.substr(0, cut);
        std::string keys;
        DecodeKeys(first, kNow, keys);
        // New input goes behind whatever the first call left pending, and keys is not cleared
        // between the calls because DecodeKeys appends to it.
        first += bytes.substr(cut);
        DecodeKeys(first, kNow, keys);
        EXPECT_EQ(keys, whole) << "cut after " << cut;
    }
}

}  // namespace
