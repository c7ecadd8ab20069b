// The game info file: every line's kind, the normalisation of what is read,
// a file in normal form coming back byte for byte, and the failures.
#include <gtest/gtest.h>

#include <vector>

#include "gamedata/GameInfo.h"
#include "tests/support/FilesTempDir.h"

namespace {

// A file in normal form, one entry per line.
std::vector<std::string> NormalLines() {
    return {
        "KR01",                // 1
        "C:\\BBS\\DOORS\\KR",  // 2
        "The Outer Rim BBS",   // 3
        "Tarna Vesk",          // 4 UserName
        "1",                   // 5 ComPort
        "38400",               // 6 ActualBaud
        "57600",               // 7 LockedBaud
        "-300",                // 8
        "Sysop Name",          // 9
        "Y",                   // 10
        "Vesk",                // 11
        "",                    // 12
        "17",                  // 13 PlayerNumber
        "12/21/26",            // 14
        "A",                   // 15 GraphicsMode
        "255",                 // 16
        "1200",                // 17 Money
        "3",                   // 18
        "40",                  // 19 SecurityLevel
        "0",
        "1",
        "2",
        "3",
        "4",  // 20-24
        "-2147483648",
        "2147483647",
        "0",
        "99999",    // 25-28
        "N",        // 29
        "GALAXY1",  // 30 MapName
        "60",       // 31 TickMinutes
        "Arcturus",
        "Beryl",
        "Cygnus",
        "Draco",
        "Eridan",
        "Fornax",
        "Gemma",
        "Hydra",
        "Indus",
        "",                // 32-41
        "Neutral Worlds",  // 42
        "5",
        "6",
        "7",   // 43-45
        "-1",  // 46
        "8",
        "9",
        "10",      // 47-49
        "123456",  // 50 CurrentTick
        "-42",     // 51
    };
}

std::string Join(const std::vector<std::string>& lines, const char* end = "\r\n") {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + end;
    return bytes;
}

class GameInfoTest : public TempDirTest {
  protected:
    GameInfoRecord info;  // the record read into and written from
};

TEST(GameInfoFormatTest, NormalFormComesBackByteForByte) {
    ASSERT_EQ(NormalLines().size(), size_t{kGameInfoLines});
    std::string file = Join(NormalLines());
    GameInfoRecord info = ParseGameInfo(file);
    EXPECT_EQ(info.InfoLine1, "KR01");
    EXPECT_EQ(info.UserName, "Tarna Vesk");
    EXPECT_EQ(info.ComPort, 1);
    EXPECT_EQ(info.ActualBaud, 38400);
    EXPECT_EQ(info.LockedBaud, 57600);
    EXPECT_EQ(info.InfoLine8, -300);
    EXPECT_TRUE(info.InfoFlag10);
    EXPECT_EQ(info.InfoLine12, "");
    EXPECT_EQ(info.PlayerNumber, 17);
    EXPECT_EQ(info.GraphicsMode, 'A');
    EXPECT_EQ(info.InfoLine16, 255);
    EXPECT_EQ(info.Money, 1200);
    EXPECT_EQ(info.SecurityLevel, 40);
    EXPECT_EQ(info.InfoLine24, 4);
    EXPECT_EQ(info.InfoLine25, INT32_MIN);
    EXPECT_EQ(info.InfoLine26, INT32_MAX);
    EXPECT_FALSE(info.InfoFlag29);
    EXPECT_EQ(info.MapName, "GALAXY1");
    EXPECT_EQ(info.TickMinutes, 60);
    EXPECT_EQ(info.SectorNames[1], "Arcturus");
    EXPECT_EQ(info.SectorNames[9], "Indus");
    EXPECT_EQ(info.SectorNames[10], "");
    EXPECT_EQ(info.NeutralName, "Neutral Worlds");
    EXPECT_EQ(info.InfoLine46, -1);
    EXPECT_EQ(info.InfoLine49, 10);
    EXPECT_EQ(info.CurrentTick, 123456);
    EXPECT_EQ(info.InfoLine51, -42);
    EXPECT_EQ(FormatGameInfo(info), file);
}

TEST(GameInfoFormatTest, NormalisationOfEachKind) {
    struct Case {
        int line;          // 1-based
        std::string read;  // as the host game wrote it
        std::string back;  // as it is written back
    } cases[] = {
        {4, std::string(40, 'n'), std::string(36, 'n')},  // text cut to capacity
        {1, "KR012", "KR01"},
        {14, std::string(30, 'd'), std::string(24, 'd')},
        {30, "LONGMAPNAME", "LONGMAPN"},
        {32, "Andromeda", "Andromed"},
        {2, std::string(300, 'p'), std::string(255, 'p')},
        {5, "300", "44"},  // 8-bit: the low byte
        {19, "-1", "255"},
        {13, "  007", "7"},  // leading blanks and zeros go
        {13, "\t+12", "12"},
        {17, "1200 DTs", "1200"},  // the rest of the line is skipped
        {17, "", "0"},             // an empty number line reads as 0
        {17, "   ", "0"},
        {8, "40000", "-25536"},  // 16-bit: the low half, signed
        {31, "65535", "-1"},
        {6, "-0", "0"},
        {10, "y", "N"},  // flags: exactly "Y"
        {10, "Y ", "N"},
        {10, "Yes", "N"},
        {29, "Y", "Y"},
        {29, "", "N"},
        {15, "RIP", "R"},  // the character line: its first character
        {3, "tab\there", "tab\there"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = NormalLines();
        lines[static_cast<size_t>(c.line - 1)] = c.read;
        std::vector<std::string> expected = NormalLines();
        expected[static_cast<size_t>(c.line - 1)] = c.back;
        EXPECT_EQ(FormatGameInfo(ParseGameInfo(Join(lines))), Join(expected))
            << "line " << c.line << " \"" << c.read << "\"";
    }
}

TEST(GameInfoFormatTest, BadNumbersAreError106) {
    for (const char* word : {"abc", "12abc", "-", "+", "1.5", "$1F", "0x10", "2147483648",
                             "-2147483649", "99999999999"}) {
        std::vector<std::string> lines = NormalLines();
        lines[16] = word;  // Money
        EXPECT_EQ(RuntimeErrorOf([&] { ParseGameInfo(Join(lines)); }), 106) << word;
    }
}

TEST(GameInfoFormatTest, ShortFileReadsAsEmptyValues) {
    std::vector<std::string> lines = NormalLines();
    lines.resize(18);
    GameInfoRecord info = ParseGameInfo(Join(lines));
    EXPECT_EQ(info.Money, 1200);
    EXPECT_EQ(info.SecurityLevel, 0);
    EXPECT_EQ(info.MapName, "");
    EXPECT_FALSE(info.InfoFlag29);
    EXPECT_EQ(info.CurrentTick, 0);
    std::vector<std::string> expected = lines;
    for (int n = 19; n <= 51; ++n) {
        bool flag = n == 29;
        bool text = n == 30 || (n >= 32 && n <= 42);
        expected.push_back(flag ? "N" : text ? "" : "0");
    }
    EXPECT_EQ(FormatGameInfo(info), Join(expected));

    // A missing character line reads as the end-of-file byte.
    lines.resize(14);
    EXPECT_EQ(ParseGameInfo(Join(lines)).GraphicsMode, 26);
    // An empty file is a record of empty values.
    GameInfoRecord none = ParseGameInfo("");
    EXPECT_EQ(none.UserName, "");
    EXPECT_EQ(none.GraphicsMode, 26);
}

TEST(GameInfoFormatTest, LineEndsAndTheEndOfFileByte) {
    std::string normal = Join(NormalLines());
    // Lone LF line ends read as CR LF ones.
    EXPECT_EQ(FormatGameInfo(ParseGameInfo(Join(NormalLines(), "\n"))), normal);
    // Without a line end after the last line.
    EXPECT_EQ(FormatGameInfo(ParseGameInfo(normal.substr(0, normal.size() - 2))), normal);
    // Lines after the 51st are ignored.
    EXPECT_EQ(FormatGameInfo(ParseGameInfo(normal + "extra\r\n52\r\n")), normal);
    // The end-of-file byte ends the text, here in the middle of line 17.
    std::vector<std::string> lines = NormalLines();
    lines[16] =
        "12\x1A"
        "00";
    GameInfoRecord info = ParseGameInfo(Join(lines));
    EXPECT_EQ(info.Money, 12);
    EXPECT_EQ(info.SecurityLevel, 0);
    EXPECT_EQ(info.CurrentTick, 0);
    // A CR inside a line ends its value; the line goes on to its LF.
    lines = NormalLines();
    lines[3] = "Tarna\rVesk";
    EXPECT_EQ(ParseGameInfo(Join(lines)).UserName, "Tarna");
    EXPECT_EQ(ParseGameInfo(Join(lines)).ComPort, 1);
}

TEST_F(GameInfoTest, ReadAndWriteTheNodesFile) {
    EXPECT_EQ(GameInfoFileName(0), "KR-INFO.0");
    EXPECT_EQ(GameInfoFileName(12), "KR-INFO.12");
    EXPECT_EQ(GameInfoFileName(255), "KR-INFO.255");

    std::string file = Join(NormalLines());
    WriteBytes("KR-INFO.255", file);
    ReadGameInfo(255, info);
    EXPECT_EQ(info.UserName, "Tarna Vesk");
    info.Money -= 500;  // a spy hired
    WriteGameInfo(255, info);
    std::vector<std::string> expected = NormalLines();
    expected[16] = "700";
    EXPECT_EQ(ReadBytes("KR-INFO.255"), Join(expected));
    EXPECT_FALSE(Exists("KR-INFO.255.TMP"));

    // Written back without a change: the same bytes.
    ReadGameInfo(255, info);
    WriteGameInfo(255, info);
    EXPECT_EQ(ReadBytes("KR-INFO.255"), Join(expected));

    // Node 0, from a DOS copy in lower case, is written back under its name.
    WriteBytes("kr-info.0", file);
    ReadGameInfo(0, info);
    WriteGameInfo(0, info);
    EXPECT_EQ(ReadBytes("kr-info.0"), file);
    EXPECT_FALSE(Exists("KR-INFO.0"));
}

TEST_F(GameInfoTest, FailuresLeaveTheRecordAndTheFile) {
    EXPECT_EQ(RuntimeErrorOf([&] { ReadGameInfo(1, info); }), 2);
    EXPECT_EQ(info.UserName, "");

    std::vector<std::string> lines = NormalLines();
    lines[30] = "sixty";  // TickMinutes
    WriteBytes("KR-INFO.1", Join(lines));
    EXPECT_EQ(RuntimeErrorOf([&] { ReadGameInfo(1, info); }), 106);
    EXPECT_EQ(info.UserName, "");

    // A write that cannot finish leaves the old file whole.
    WriteBytes("KR-INFO.2", Join(NormalLines()));
    ReadGameInfo(2, info);
    info.Money = 1;
    ASSERT_EQ(mkdir("KR-INFO.2.TMP", 0755), 0);
    EXPECT_NE(RuntimeErrorOf([&] { WriteGameInfo(2, info); }), -1);
    EXPECT_EQ(ReadBytes("KR-INFO.2"), Join(NormalLines()));
}

}  // namespace
