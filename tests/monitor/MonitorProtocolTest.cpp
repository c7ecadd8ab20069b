// The door-monitor messages: what each encoder writes, that the decoder gives
// it back in any pieces, that a diff applied to the old screen gives the new
// one, and that malformed input is refused without touching the screen.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "monitor/MonitorProtocol.h"

namespace {

// Checks the monitor messages from both ends: encoder output is compared with literal bytes, then
// the payload, with its header cut off, goes back through the matching decoder or is applied to a
// screen. Small helpers build byte strings and random screens, compare two screens cell by cell,
// and pump a stream through MonitorReader until it needs more bytes or breaks. Tables of cases
// cover densities of change, broken headers and bad payloads. The random screens come from fixed
// seeds, so a failing case fails the same way on each run.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

MonitorScreen RandomScreen(std::mt19937& rng) {
    MonitorScreen s;
    for (ScreenCell& c : s.cells) {
        // Each cast keeps the low 8 bits of a draw. The order inside braces is fixed, left to
        // right, so a seed gives the same character and attribute everywhere.
        c = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    }
    // The cursor counts from 1: a remainder of 0 becomes column 1, and kScreenColumns - 1 becomes
    // the last column.
    s.cursorColumn = static_cast<int>(rng() % kScreenColumns) + 1;
    s.cursorRow = static_cast<int>(rng() % kScreenRows) + 1;
    return s;
}

bool SameScreen(const MonitorScreen& a, const MonitorScreen& b) {
    if (a.cursorColumn != b.cursorColumn || a.cursorRow != b.cursorRow)
        return false;
    for (size_t i = 0; i < a.cells.size(); ++i) {
        if (a.cells[i].ch != b.cells[i].ch || a.cells[i].attr != b.cells[i].attr)
            return false;
    }
    return true;
}

// Every message in `stream`, fed `piece` bytes at a time.
std::vector<MonitorMessage> ReadAll(const std::string& stream, size_t piece,
                                    MonitorReader::Status* last = nullptr) {
    MonitorReader reader;
    std::vector<MonitorMessage> messages;
    MonitorReader::Status status = MonitorReader::Status::NeedMore;
    // A piece must be at least 1 byte or the loop would not move on. The last one may be shorter:
    // 10 bytes in pieces of 3 go in as 3, 3, 3 and 1.
    for (size_t i = 0; i < stream.size(); i += piece) {
        reader.Feed(std::string_view(stream).substr(i, piece));
        MonitorMessage m;
        // One piece may finish several messages, so the reader is drained before the next feed.
        // The status that ends this loop is the one handed back through `last`.
        while ((status = reader.Next(m)) == MonitorReader::Status::Message) {
            messages.push_back(m);
        }
        if (status == MonitorReader::Status::Broken)
            break;
    }
    if (last != nullptr)
        *last = status;
    return messages;
}

TEST(MonitorProtocol, HelloAndAttachHaveTheDocumentedBytes) {
    // A header is the type and a two-byte length, low byte first. The 8 here counts four letters,
    // the two-byte version, the columns and the rows.
    EXPECT_EQ(EncodeMonitorHello(), Bytes({0x01, 8, 0, 'Z', 'V', 'M', 'N', 1, 0, 80, 25}));
    EXPECT_EQ(EncodeMonitorAttach(true), Bytes({0x41, 7, 0, 'Z', 'V', 'M', 'N', 1, 0, 1}));
    EXPECT_EQ(EncodeMonitorAttach(false), Bytes({0x41, 7, 0, 'Z', 'V', 'M', 'N', 1, 0, 0}));
    EXPECT_EQ(EncodeMonitorBye(), Bytes({0x05, 1, 0, 0}));
    EXPECT_EQ(EncodeMonitorRefused(MonitorRefusal::TooMany), Bytes({0x06, 1, 0, 2}));

    const auto hello = DecodeMonitorHello(EncodeMonitorHello().substr(kMonitorHeaderSize));
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->version, kMonitorProtocolVersion);
    EXPECT_EQ(hello->columns, 80);
    EXPECT_EQ(hello->rows, 25);
    const auto attach = DecodeMonitorAttach(EncodeMonitorAttach(true).substr(kMonitorHeaderSize));
    ASSERT_TRUE(attach);
    EXPECT_TRUE(attach->sendsKeys);
    // One wrong letter is enough to refuse an attach; the hello below is refused because its row
    // byte is missing, 7 bytes instead of 8.
    EXPECT_FALSE(DecodeMonitorAttach(Bytes({'Z', 'V', 'M', 'X', 1, 0, 1})));
    EXPECT_FALSE(DecodeMonitorHello(Bytes({'Z', 'V', 'M', 'N', 1, 0, 80})));
}

TEST(MonitorProtocol, InfoRoundTripsAndCutsLongTexts) {
    MonitorInfo info;
    info.node = 7;
    info.year = 2026;
    info.month = 12;
    info.day = 22;
    info.hour = 8;
    info.minute = 5;
    info.second = 59;
    // Four different bytes, so a wrong byte order would show: they must appear as 4, 3, 2, 1 in
    // the message.
    info.idleSeconds = 0x01020304;
    info.link = "fd:3";
    info.caller = "Rachael Tyrell \x8e";
    const std::string m = EncodeMonitorInfo(info);
    // The 34 is 12 bytes of node, date, time and idle seconds, 1 + 4 for the link and 1 + 16 for
    // the caller. The year 2026 is 07EAh, low byte first. The last byte compared is the link's
    // length.
    EXPECT_EQ(m.substr(0, 16),
              Bytes({0x02, 34, 0, 7, 0xEA, 0x07, 12, 22, 8, 5, 59, 4, 3, 2, 1, 4}));
    const auto back = DecodeMonitorInfo(m.substr(kMonitorHeaderSize));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->node, 7);
    EXPECT_EQ(back->year, 2026);
    EXPECT_EQ(back->second, 59);
    EXPECT_EQ(back->idleSeconds, 0x01020304u);
    EXPECT_EQ(back->link, "fd:3");
    EXPECT_EQ(back->caller, info.caller);

    // The length bytes must count the cut texts, not the 100 characters given, or the decoder
    // would find the payload ending in the wrong place and refuse it.
    info.link = std::string(100, 'l');
    info.caller = std::string(100, 'c');
    const auto cut = DecodeMonitorInfo(EncodeMonitorInfo(info).substr(kMonitorHeaderSize));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->link, std::string(kMonitorMaxLinkText, 'l'));
    EXPECT_EQ(cut->caller, std::string(kMonitorMaxCaller, 'c'));

    // A caller length that runs past the end, or bytes after the caller.
    std::string bad = m.substr(kMonitorHeaderSize);
    // `bad` itself is a valid payload; each check spoils a copy of it. With the last byte gone,
    // the caller's length still says 16 but only 15 bytes follow.
    EXPECT_FALSE(DecodeMonitorInfo(bad + "x"));
    EXPECT_FALSE(DecodeMonitorInfo(bad.substr(0, bad.size() - 1)));
}

TEST(MonitorProtocol, FrameCarriesEveryCellAndTheCursor) {
    std::mt19937 rng(1);
    const MonitorScreen screen = RandomScreen(rng);
    const std::string m = EncodeMonitorFrame(screen);
    // This has to stop the test on failure, because the lines below index into the message.
    ASSERT_EQ(m.size(), kMonitorHeaderSize + kMonitorFramePayload);
    EXPECT_EQ(static_cast<uint8_t>(m[0]), 0x03);
    EXPECT_EQ(static_cast<uint8_t>(m[3]), screen.cursorColumn);
    EXPECT_EQ(static_cast<uint8_t>(m[4]), screen.cursorRow);
    // Row 2, column 1 is cell 80: bytes 2 + 160 and 2 + 161 of the payload.
    EXPECT_EQ(static_cast<uint8_t>(m[3 + 162]), screen.cells[80].ch);
    EXPECT_EQ(static_cast<uint8_t>(m[3 + 163]), screen.cells[80].attr);
    MonitorScreen shown;
    ASSERT_TRUE(ApplyMonitorFrame(m.substr(kMonitorHeaderSize), shown));
    EXPECT_TRUE(SameScreen(shown, screen));
}

TEST(MonitorProtocol, ChangesOfOneCellAreOneRun) {
    MonitorScreen last;
    last.cells.fill({' ', 7});
    MonitorScreen next = last;
    // Cells are stored row by row from 0, so this is cell 23 * 80 + 2 = 1842.
    next.cells[(24 - 1) * 80 + (3 - 1)] = {'R', 0x1F};  // row 24, column 3
    // The payload is the cursor's column and row, then the run: row, column, count, and a
    // character and attribute for each cell. That makes 2 + 3 + 2 = 7 bytes.
    EXPECT_EQ(EncodeMonitorChanges(last, next), Bytes({0x04, 7, 0, 1, 1, 24, 3, 1, 'R', 0x1F}));
    EXPECT_EQ(EncodeMonitorChanges(last, last), "");
    next = last;
    next.cursorColumn = 5;
    // A cursor that moves alone still makes a message, with no run after its two bytes.
    EXPECT_EQ(EncodeMonitorChanges(last, next), Bytes({0x04, 2, 0, 5, 1}));
}

// Changes applied to the old screen give the new one, at every density of
// change; a diff never takes more room than a whole frame.
class MonitorChangesDensity : public ::testing::TestWithParam<int> {};

TEST_P(MonitorChangesDensity, ApplyingTheDiffGivesTheNewScreen) {
    // The parameter is both the percentage of cells to change and the seed.
    std::mt19937 rng(static_cast<unsigned>(GetParam()));
    for (int round = 0; round < 20; ++round) {
        const MonitorScreen last = RandomScreen(rng);
        MonitorScreen next = last;
        for (ScreenCell& c : next.cells) {
            // The remainder is 0 to 99, so 1 changes a cell only on a 0 and 100 changes every
            // cell. Adding 1 always gives a different character, since 255 wraps to 0.
            if (static_cast<int>(rng() % 100) < GetParam())
                c.ch = static_cast<uint8_t>(c.ch + 1);
        }
        next.cursorColumn = static_cast<int>(rng() % 80) + 1;
        const std::string m = EncodeMonitorChanges(last, next);
        ASSERT_FALSE(m.empty());
        ASSERT_LE(m.size(), kMonitorHeaderSize + kMonitorFramePayload);
        std::vector<MonitorMessage> messages = ReadAll(m, m.size());
        ASSERT_EQ(messages.size(), 1u);
        MonitorScreen shown = last;
        // Either type is accepted, as runs can cost more than a frame. A run cannot pass column
        // 80, so a fully changed screen needs 25 runs of 3 + 160 bytes, 4077 with the cursor,
        // against 4002 for a frame.
        if (messages[0].type == MonitorType::Frame) {
            ASSERT_TRUE(ApplyMonitorFrame(messages[0].payload, shown));
        } else {
            ASSERT_EQ(messages[0].type, MonitorType::Changes);
            ASSERT_TRUE(ApplyMonitorChanges(messages[0].payload, shown));
        }
        EXPECT_TRUE(SameScreen(shown, next)) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Percent, MonitorChangesDensity,
                         ::testing::Values(1, 10, 33, 50, 67, 90, 100),
                         [](const auto& row) { return "p" + std::to_string(row.param); });

TEST(MonitorProtocol, ReaderGivesTheSameMessagesInAnyPieces) {
    std::mt19937 rng(2);
    MonitorInfo info;
    info.caller = "X";
    // The explicit length keeps the zero byte in the keys, which a plain literal would end at. The
    // 0 and the byte after it are one extended key.
    const std::string stream = EncodeMonitorHello() + EncodeMonitorInfo(info) +
                               EncodeMonitorFrame(RandomScreen(rng)) +
                               EncodeMonitorKeys(std::string("ab\0;", 4)) + EncodeMonitorBye();
    const std::vector<MonitorMessage> whole = ReadAll(stream, stream.size());
    ASSERT_EQ(whole.size(), 5u);
    // Pieces of 1 and 2 split even the three-byte header; 1000 puts several small messages in one
    // feed and still cuts the frame.
    for (size_t piece : {1u, 2u, 3u, 7u, 1000u}) {
        MonitorReader::Status last;
        const std::vector<MonitorMessage> pieces = ReadAll(stream, piece, &last);
        ASSERT_EQ(pieces.size(), whole.size()) << piece;
        EXPECT_EQ(last, MonitorReader::Status::NeedMore);
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(pieces[i].type, whole[i].type);
            EXPECT_EQ(pieces[i].payload, whole[i].payload);
        }
    }
    // Half a message is not a message, and the bytes wait.
    MonitorReader reader;
    // The hello is 3 + 8 = 11 bytes, so this stops one short of it. Next must leave all 10 in the
    // buffer, header included.
    reader.Feed(std::string_view(stream).substr(0, 10));
    MonitorMessage m;
    EXPECT_EQ(reader.Next(m), MonitorReader::Status::NeedMore);
    EXPECT_EQ(reader.Buffered(), 10u);
}

struct BrokenHeaderCase {
    const char* name;
    std::string bytes;
};

class MonitorBrokenHeader : public ::testing::TestWithParam<BrokenHeaderCase> {};

TEST_P(MonitorBrokenHeader, StreamStaysBroken) {
    MonitorReader reader;
    reader.Feed(GetParam().bytes);
    MonitorMessage m;
    EXPECT_EQ(reader.Next(m), MonitorReader::Status::Broken);
    // A well-formed message does not bring the reader back: once a header is bad, nothing tells
    // where the next message starts. The new bytes must not pile up either.
    reader.Feed(EncodeMonitorBye());
    EXPECT_EQ(reader.Next(m), MonitorReader::Status::Broken);
    EXPECT_EQ(reader.Buffered(), 0u);
}

// The first two are complete by their own length, so only the type can condemn them. The next two
// carry no payload: the lengths, 65535 and 4097, must be refused from the header alone, without
// waiting for more.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorBrokenHeader,
    ::testing::Values(BrokenHeaderCase{"UnknownType", Bytes({0x07, 0, 0})},
                      BrokenHeaderCase{"TypeZero", Bytes({0x00, 1, 0, 0})},
                      BrokenHeaderCase{"HugeLength", Bytes({0x42, 0xFF, 0xFF})},
                      BrokenHeaderCase{"JustOverMax", Bytes({0x03, 0x01, 0x10})},
                      BrokenHeaderCase{"Text", std::string("GET / HTTP/1.0\r\n")}),
    [](const auto& row) { return std::string(row.param.name); });

struct BadPayloadCase {
    const char* name;
    std::string payload;
};

class MonitorBadChanges : public ::testing::TestWithParam<BadPayloadCase> {};

TEST_P(MonitorBadChanges, LeaveTheScreenAsItWas) {
    MonitorScreen screen;
    // The fill differs from the 'a' and 'b' in the cases, so a single cell written before the
    // refusal would show.
    screen.cells.fill({'.', 7});
    const MonitorScreen before = screen;
    EXPECT_FALSE(ApplyMonitorChanges(GetParam().payload, screen));
    EXPECT_TRUE(SameScreen(screen, before));
}

// RunPastColumn80 starts in column 80 with 2 cells and would reach 81. CellsCut promises 2 cells,
// 4 bytes, and brings 3. GoodThenHalfHeader ends before its second run's count, so no cell may
// reach the screen until the whole payload has been checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorBadChanges,
    ::testing::Values(BadPayloadCase{"Empty", ""},
                      BadPayloadCase{"CursorColumnZero", Bytes({0, 1})},
                      BadPayloadCase{"CursorRow26", Bytes({1, 26})},
                      BadPayloadCase{"RunPastColumn80", Bytes({1, 1, 1, 80, 2, 'a', 7, 'b', 7})},
                      BadPayloadCase{"CountZero", Bytes({1, 1, 1, 1, 0})},
                      BadPayloadCase{"RowZero", Bytes({1, 1, 0, 1, 1, 'a', 7})},
                      BadPayloadCase{"CellsCut", Bytes({1, 1, 1, 1, 2, 'a', 7, 'b'})},
                      // A good run first, then a bad one: nothing of the good one shows.
                      BadPayloadCase{"GoodThenHalfHeader", Bytes({1, 1, 1, 1, 1, 'a', 7, 2, 1})}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MonitorProtocol, FrameOfTheWrongSizeOrCursorIsRefused) {
    MonitorScreen screen;
    std::string payload = EncodeMonitorFrame(screen).substr(kMonitorHeaderSize);
    EXPECT_FALSE(ApplyMonitorFrame(payload.substr(1), screen));
    // The size is right again here, so only the cursor column, one past 80, can cause the refusal.
    payload[0] = 81;
    EXPECT_FALSE(ApplyMonitorFrame(payload, screen));
}

TEST(MonitorProtocol, KeysAreSplitBetweenKeysNeverInsideOne) {
    // 63 plain keys, then F1 (0, 3Bh): the extended key must not be cut at
    // byte 64.
    std::string keys(63, 'k');
    keys += std::string("\0\x3B", 2);
    keys += "z";
    const std::vector<MonitorMessage> messages = ReadAll(EncodeMonitorKeys(keys), 1000);
    // The 0 of F1 is byte 64 and its code byte 65. The first message therefore stops at 63, and
    // the pair moves whole into the second with the "z".
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].payload, std::string(63, 'k'));
    EXPECT_EQ(messages[1].payload, std::string("\0\x3Bz", 3));
    std::string joined;
    for (const MonitorMessage& m : messages) {
        // Each message must decode without its neighbour, which would fail if a 0 ended one and
        // its code began the next.
        const auto decoded = DecodeMonitorKeys(m.payload);
        ASSERT_TRUE(decoded);
        joined += *decoded;
    }
    EXPECT_EQ(joined, keys);
    // A 0 whose code is the 0 of an extended key's code byte.
    EXPECT_TRUE(DecodeMonitorKeys(std::string("\0\0", 2)));
    // A 0 at the end has no code byte after it, so it is half a key and the payload is refused.
    // The encoder likewise makes no message from a lone 0.
    EXPECT_FALSE(DecodeMonitorKeys(std::string("a\0", 2)));
    EXPECT_FALSE(DecodeMonitorKeys(""));
    EXPECT_FALSE(DecodeMonitorKeys(std::string(kMonitorMaxKeys + 1, 'a')));
    EXPECT_EQ(EncodeMonitorKeys(std::string("\0", 1)), "");
}

}  // namespace
