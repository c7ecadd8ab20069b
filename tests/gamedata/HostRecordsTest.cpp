// The host game's records: layouts at their offsets, reading planets and
// players by number, the alliance table, and appends to the message stack,
// also from several processes at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "gamedata/HostRecords.h"
#include "os/FileLock.h"
#include "tests/support/FilesTempDir.h"

namespace {

// Byte i of record n is (n * 7 + i) mod 256, so every record differs.
std::string RecordFile(int records) {
    std::string bytes;
    for (int n = 0; n < records; ++n) {
        // Record n starts with n * 7 mod 256. Since 7 is odd, no two of the 100 records share a
        // first byte: record 37 starts with 259 - 256 = 3.
        for (int i = 0; i < 256; ++i) bytes += static_cast<char>((n * 7 + i) & 0xFF);
    }
    return bytes;
}

// Repeats the formula of RecordFile, so a record read from disk can be compared without cutting it
// out of the file. The two must change together.
std::array<uint8_t, 256> RecordBytes(int n) {
    std::array<uint8_t, 256> bytes{};
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>((n * 7 + i) & 0xFF);
    return bytes;
}

// Each test gets fresh records, but within one test they keep their contents between calls. The
// tests of ignored numbers rely on that to see that nothing was overwritten.
class HostRecordsTest : public TempDirTest {
  protected:
    // The records read into.
    PlanetRecord planet;
    PlayerRecord player;
    AllianceTable alliances{};
};

TEST(HostRecordLayoutTest, PlanetFieldsAtTheirOffsets) {
    std::array<uint8_t, 256> bytes{};
    // The filler differs at every offset, so a field read from or written to the wrong place shows
    // up.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 ^ i);
    bytes[0] = 42;                                                       // Owner
    bytes[1] = 17;                                                       // Production
    bytes[2] = 100;                                                      // ForwardTo
    // Two-byte fields have their low byte first: 0x34, 0x12 is 0x1234.
    bytes[3] = 0x34, bytes[4] = 0x12;                                    // Leaving
    bytes[5] = 250;                                                      // Happiness
    // Four bytes, low byte first and signed: 0xFFFFFFFE is -2.
    bytes[6] = 0xFE, bytes[7] = 0xFF, bytes[8] = 0xFF, bytes[9] = 0xFF;  // Ships -2
    PlanetRecord p = DecodePlanet(bytes.data());
    EXPECT_EQ(p.Owner, 42);
    EXPECT_EQ(p.Production, 17);
    EXPECT_EQ(p.ForwardTo, 100);
    EXPECT_EQ(p.Leaving, 0x1234);
    EXPECT_EQ(p.Happiness, 250);
    EXPECT_EQ(p.Ships, -2);
    // The whole record is kept in raw, including the bytes no named field covers. Encoding needs
    // them to give those bytes back unchanged.
    EXPECT_EQ(p.raw, bytes);

    std::array<uint8_t, 256> out{};
    EncodePlanet(p, out.data());
    EXPECT_EQ(out, bytes);  // unchanged fields: the record as read

    // All bytes of the new values differ, so a swapped order cannot pass: Ships must land as 04 03
    // 02 01 in bytes 6 to 9.
    p.Ships = 0x01020304;
    p.Leaving = 0xBEEF;
    EncodePlanet(p, out.data());
    EXPECT_EQ(out[3], 0xEF);
    EXPECT_EQ(out[4], 0xBE);
    EXPECT_EQ(out[6], 0x04);
    EXPECT_EQ(out[9], 0x01);
    // The first byte after Ships and the last of the record still hold the filler, so encoding
    // changed its own fields only.
    EXPECT_EQ(out[10], bytes[10]);
    EXPECT_EQ(out[255], bytes[255]);
}

TEST(HostRecordLayoutTest, PlayerNameAndHomeworld) {
    std::array<uint8_t, 256> bytes{};
    bytes.fill(0x55);
    // The name is a length byte at 37 followed by up to 36 characters in bytes 38 to 73, which
    // puts Homeworld right behind it at 74.
    bytes[37] = 5;
    for (size_t i = 0; i < 5; ++i) bytes[38 + i] = static_cast<uint8_t>("Vorak"[i]);
    bytes[74] = 37;
    PlayerRecord player = DecodePlayer(bytes.data());
    EXPECT_EQ(player.Name, "Vorak");
    EXPECT_EQ(player.Homeworld, 37);
    std::array<uint8_t, 256> out{};
    EncodePlayer(player, out.data());
    EXPECT_EQ(out, bytes);  // the name field's unused bytes travel with it

    bytes[37] = 200;  // a length beyond the capacity reads as the capacity
    EXPECT_EQ(DecodePlayer(bytes.data()).Name.size(), 36u);
    bytes[37] = 0;
    EXPECT_EQ(DecodePlayer(bytes.data()).Name, "");
}

TEST(HostRecordLayoutTest, MessageEntryBytes) {
    // An entry is seven bytes: recipient, other player, kind, then Data as four bytes with the low
    // one first, so 37 becomes 37, 0, 0, 0.
    auto bytes = EncodeMessage(MessageStackEntry{12, 5, MsgSpyCaught, 37});
    EXPECT_EQ(bytes, (std::array<uint8_t, 7>{12, 5, 100, 37, 0, 0, 0}));
    bytes = EncodeMessage(MessageStackEntry{3, 0, MsgSpySighted, -2});
    EXPECT_EQ(bytes, (std::array<uint8_t, 7>{3, 0, 101, 0xFE, 0xFF, 0xFF, 0xFF}));
    MessageStackEntry back = DecodeMessage(bytes.data());
    EXPECT_EQ(back.Recipient, 3);
    EXPECT_EQ(back.OtherPlayer, 0);
    EXPECT_EQ(back.Kind, 101);
    EXPECT_EQ(back.Data, -2);
}

TEST_F(HostRecordsTest, ReadPlanetAndPlayerByNumber) {
    WriteBytes("PLANETS.KR", RecordFile(100));
    WriteBytes("users.kr", RecordFile(100));  // found in any case
    ReadPlanet(0, planet);
    EXPECT_EQ(planet.raw, RecordBytes(0));
    ReadPlanet(99, planet);  // bytes 25344 to 25599
    EXPECT_EQ(planet.raw, RecordBytes(99));
    // 99 * 7 is 693, and its low byte is 181.
    EXPECT_EQ(planet.Owner, (99 * 7) & 0xFF);
    ReadPlayer(42, player);
    EXPECT_EQ(player.raw, RecordBytes(42));
    EXPECT_EQ(player.Homeworld, (42 * 7 + 74) & 0xFF);
}

TEST_F(HostRecordsTest, NumbersAboveNinetyNineLeaveTheBufferAlone) {
    WriteBytes("PLANETS.KR", RecordFile(100));
    WriteBytes("USERS.KR", RecordFile(100));
    // Known contents to compare with at the end: had a later call cleared or refilled a record, it
    // would no longer equal record 5 or 6.
    ReadPlanet(5, planet);
    ReadPlayer(6, player);
    EXPECT_EQ(std::remove("PLANETS.KR"), 0);
    EXPECT_EQ(std::remove("USERS.KR"), 0);
    // With the files gone, a number above 99 must not even open one.
    for (int16_t n : {int16_t{100}, int16_t{255}, int16_t{32767}}) {
        EXPECT_NO_THROW(ReadPlanet(n, planet));
        EXPECT_NO_THROW(ReadPlayer(n, player));
    }
    EXPECT_EQ(planet.raw, RecordBytes(5));
    EXPECT_EQ(player.raw, RecordBytes(6));
}

TEST_F(HostRecordsTest, ReadFailures) {
    // RuntimeErrorOf gives the code of the error raised, or -1 if there was none. A missing file
    // is 2, a read past the end is 100.
    EXPECT_EQ(RuntimeErrorOf([&] { ReadPlanet(0, planet); }), 2);
    EXPECT_EQ(RuntimeErrorOf([&] { ReadPlayer(0, player); }), 2);
    EXPECT_EQ(RuntimeErrorOf([&] { LoadAlliances(alliances); }), 2);
    WriteBytes("PLANETS.KR", RecordFile(10));
    WriteBytes("USERS.KR", RecordFile(10) + std::string(100, 'x'));  // a torn last record
    // Ten records fill bytes 0 to 2559, so planet 10 would start exactly at the end of the file.
    // Player 10 does start, but only 100 of its 256 bytes are there; both count as a failed read.
    EXPECT_EQ(RuntimeErrorOf([&] { ReadPlanet(10, planet); }), 100);
    EXPECT_EQ(RuntimeErrorOf([&] { ReadPlanet(99, planet); }), 100);
    EXPECT_EQ(RuntimeErrorOf([&] { ReadPlayer(10, player); }), 100);
    EXPECT_EQ(RuntimeErrorOf([&] { ReadPlanet(9, planet); }), -1);
    // One byte less than the 1400 of a full table.
    WriteBytes("ALLIES.DAT", std::string(1399, '\0'));
    EXPECT_EQ(RuntimeErrorOf([&] { LoadAlliances(alliances); }), 100);
}

TEST_F(HostRecordsTest, AlliancesBothWays) {
    std::string table(1400, '\0');
    // Row r takes 14 bytes from r * 14, one bit for each player named, lowest bit first. For row 3
    // and player 42 that is byte 3 * 14 + 5 = 47, bit 2.
    auto set = [&](int row, int named) {
        table[static_cast<size_t>(row * 14 + named / 8)] |= static_cast<char>(1 << (named % 8));
    };
    set(3, 42);   // bit 2 of byte 5 of row 3
    set(42, 3);   // bit 3 of byte 0 of row 42
    set(10, 11);  // one way only
    set(7, 7);    // with himself
    set(99, 0);
    set(0, 99);
    table += std::string(50, '\xFF');  // a longer file: only 1400 bytes count
    WriteBytes("ALLIES.DAT", table);
    LoadAlliances(alliances);
    EXPECT_EQ(alliances[3 * 14 + 5], 1 << 2);
    EXPECT_EQ(alliances[42 * 14 + 0], 1 << 3);
    // An alliance needs the bit in both rows, so 10 and 11 are not allied. A player is allied with
    // himself only if his own bit is set: 7 is, 3 is not. Players 41 and 43 are the neighbouring
    // bits of 42 and catch a shift by one.
    struct Case {
        uint8_t a, b;
        bool allied;
    } cases[] = {
        {3, 42, true},     {42, 3, true},  {10, 11, false}, {11, 10, false}, {7, 7, true},
        {3, 3, false},     {0, 99, true},  {99, 0, true},   {255, 7, false}, {7, 100, false},
        {100, 100, false}, {3, 43, false}, {3, 41, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AreAllied(alliances, c.a, c.b), c.allied) << int(c.a) << " " << int(c.b);
    }
    // Bits 100 to 111 name no player and never make an alliance.
    alliances.fill(0xFF);
    // With every bit set, only a check of the numbers can say no. Row 111 would begin at byte
    // 1554, past the end of the table, so that check has to come before the lookup.
    EXPECT_FALSE(AreAllied(alliances, 7, 100));
    EXPECT_FALSE(AreAllied(alliances, 111, 7));
    EXPECT_TRUE(AreAllied(alliances, 7, 99));
}

TEST_F(HostRecordsTest, PostMessageAppends) {
    PostMessage(255, 1, MsgSpySighted, 0);
    EXPECT_FALSE(Exists("MSGSTACK.KR"));
    EXPECT_FALSE(Exists(kSharedLockName));  // nobody: no file touched at all

    PostMessage(12, 5, MsgSpyCaught, 37);
    // The length is given because the entry holds zero bytes, at which a plain literal would end.
    EXPECT_EQ(ReadBytes("MSGSTACK.KR"), std::string("\x0C\x05\x64\x25\0\0\0", 7));
    PostMessage(4, 0, MsgSpySighted, 0);
    EXPECT_EQ(ReadBytes("MSGSTACK.KR"),
              std::string("\x0C\x05\x64\x25\0\0\0\x04\0\x65\0\0\0\0", 14));
}

TEST_F(HostRecordsTest, PostMessageOverwritesATornLastEntry) {
    std::string earlier("\x01\x02\x03\x04\x05\x06\x07", 7);
    // One whole entry and three bytes of a second. The next entry must go to offset 7; appended at
    // 10, it and all later ones would be out of step with the seven-byte grid.
    WriteBytes("msgstack.kr", earlier + "\xAA\xBB\xCC");  // 10 bytes, from a DOS copy
    PostMessage(9, 8, MsgSpyCaught, 0x01020304);
    EXPECT_EQ(ReadBytes("msgstack.kr"), earlier + std::string("\x09\x08\x64\x04\x03\x02\x01", 7));
    EXPECT_FALSE(Exists("MSGSTACK.KR"));
}

TEST_F(HostRecordsTest, NodesPostingAtOnceLoseNoMessage) {
    constexpr int kNodes = 8;
    constexpr int kEach = 60;
    std::vector<pid_t> children;
    for (int node = 0; node < kNodes; ++node) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child reports through its exit status, since a failed expectation in its copy of
            // the test would not reach the parent.
            int code = 0;
            try {
                for (int i = 0; i < kEach; ++i) {
                    // Recipient and Data together make each message unique, so it can be looked
                    // for by name afterwards.
                    PostMessage(static_cast<uint8_t>(node), 0, MsgSpySighted, i);
                }
            } catch (const RuntimeError& error) {
                code = error.code;
            }
            // Leaves at once, without the fixture's teardown or a second flush of output buffered
            // before the fork.
            _exit(code);
        }
        children.push_back(pid);
    }
    // All children must have ended before the file is read. One killed by a signal fails here too,
    // as it did not exit normally.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string stack = ReadBytes("MSGSTACK.KR");
    // 8 * 60 * 7 = 3360 bytes. This must hold before the loop below, which decodes seven bytes at
    // each step.
    ASSERT_EQ(stack.size(), size_t{kNodes * kEach * 7});
    std::map<std::pair<int, int>, int> seen;
    for (size_t at = 0; at < stack.size(); at += 7) {
        MessageStackEntry e = DecodeMessage(reinterpret_cast<const uint8_t*>(stack.data() + at));
        EXPECT_EQ(e.Kind, MsgSpySighted);
        ++seen[{e.Recipient, e.Data}];
    }
    for (int node = 0; node < kNodes; ++node) {
        // A lost message would count 0, a doubled one 2. The extra parentheses keep the macro from
        // splitting its argument at the comma inside the braces.
        for (int i = 0; i < kEach; ++i) EXPECT_EQ((seen[{node, i}]), 1) << node << " " << i;
    }
}

}  // namespace
