// Drawing without a terminal: the frame diff, how attributes look, the code
// page 437 glyphs, and which terminal becomes the console.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "console/ConsoleRenderer.h"
#include "console/ConsoleTerminal.h"
#include "text/Cp437.h"

namespace {

// Calls the functions that decide what a terminal would show and compares their results with fixed
// values. The frame tests build on a blank frame, change single cells and read the list DiffFrames
// returns, with or without a last frame to compare against. The attribute tests turn a PC
// attribute byte into curses colours, bold, blink and a pair number, and the glyph tests go from
// code page bytes to Unicode and back. The last tests pass made-up settings and environments to
// the functions that choose the console. The tests share no state, so their order does not matter.
ScreenFrame BlankFrame() {
    ScreenFrame f;
    f.fill({' ', 7});
    return f;
}

// Frames are stored row by row while positions count from 1: column 3 of row 2 is index 80 + 2 =
// 82. Nothing is checked here, so column 81 would land in the next row and row 26 past the end.
void Set(ScreenFrame& f, int column, int row, ScreenCell cell) {
    f[static_cast<size_t>((row - 1) * kScreenColumns + column - 1)] = cell;
}

TEST(FrameDiff, ReportsOnlyChangedCellsRowByRow) {
    const ScreenFrame last = BlankFrame();
    ScreenFrame next = last;
    // The cells are set from the last to the first, so the order checked below must come from the
    // diff's walk over the screen.
    Set(next, 80, 25, {'z', 7});
    Set(next, 3, 2, {' ', 0x17});  // same character, other attribute
    Set(next, 1, 1, {0xDB, 7});
    const std::vector<CellChange> changes = DiffFrames(&last, next, 80, 25);
    // ASSERT, because the lines below index the list and would read past its end if it were
    // shorter.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].column, 1);
    EXPECT_EQ(changes[0].row, 1);
    EXPECT_EQ(changes[0].cell.ch, 0xDB);
    EXPECT_EQ(changes[1].column, 3);
    EXPECT_EQ(changes[1].row, 2);
    EXPECT_EQ(changes[1].cell.attr, 0x17);
    EXPECT_EQ(changes[2].column, 80);
    EXPECT_EQ(changes[2].row, 25);
    EXPECT_TRUE(DiffFrames(&next, next, 80, 25).empty());
}

TEST(FrameDiff, WithoutALastFrameEveryVisibleCell) {
    const ScreenFrame next = BlankFrame();
    // A null last frame means that nothing is known to be on the terminal, so blank cells are
    // reported too: 80 x 25 = 2000.
    EXPECT_EQ(DiffFrames(nullptr, next, 80, 25).size(), 2000u);
    const std::vector<CellChange> small = DiffFrames(nullptr, next, 40, 10);
    EXPECT_EQ(small.size(), 400u);
    EXPECT_EQ(small.back().column, 40);
    EXPECT_EQ(small.back().row, 10);
}

TEST(FrameDiff, ATerminalSmallerThanTheScreenGetsWhatFits) {
    const ScreenFrame last = BlankFrame();
    ScreenFrame next = last;
    Set(next, 50, 5, {'a', 7});   // outside a 40 x 20 terminal
    Set(next, 10, 22, {'b', 7});  // below it
    Set(next, 40, 20, {'c', 7});  // its last cell
    // The size limits are inclusive: column 40 of row 20 is reported, while column 50 and row 22
    // are left out.
    const std::vector<CellChange> changes = DiffFrames(&last, next, 40, 20);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].cell.ch, 'c');
    // A terminal larger than the screen draws the screen only.
    EXPECT_EQ(DiffFrames(nullptr, next, 200, 60).size(), 2000u);
    EXPECT_TRUE(DiffFrames(nullptr, next, 0, 0).empty());
}

// The sixteen flag tells whether the terminal has 16 colours or 8; the colours expected are curses
// numbers, not PC ones.
struct LookCase {
    uint8_t attr;
    bool sixteen;
    int foreground, background;
    bool bold, blink;
};

TEST(AttributeLook, PcColoursInCursesTerms) {
    // The low four bits of an attribute are the foreground, the next three the background and the
    // top bit blink. PC colours count blue as 1 and red as 4, curses the reverse, so 1 and 4 swap,
    // as do 3 and 6. For 0x4B the foreground 8 + 3 becomes 8 + 6 = 14 and the background 4 becomes
    // 1. With eight colours the 8 is dropped and bold is set in its place.
    const LookCase cases[] = {
        {0x07, true, 7, 0, false, false},   // light grey on black
        {0x1F, true, 15, 4, false, false},  // white on blue
        {0x0C, true, 9, 0, false, false},   // light red
        {0x0C, false, 1, 0, true, false},   // light red as bold red
        {0x06, true, 3, 0, false, false},   // brown is curses yellow
        {0x0E, false, 3, 0, true, false},   // yellow is bold brown
        {0x8A, true, 10, 0, false, true},   // blinking light green
        {0x70, true, 0, 7, false, false},   // black on light grey
        {0x08, false, 0, 0, true, false},   // dark grey as bold black
        {0x4B, true, 14, 1, false, false},  // light cyan on red
        {0x53, false, 6, 5, false, false},  // cyan on magenta
    };
    for (const LookCase& c : cases) {
        const CellLook look = LookOfAttribute(c.attr, c.sixteen);
        // The cast makes a failure print the attribute as a number; a uint8_t would be streamed as
        // a character.
        EXPECT_EQ(look.foreground, c.foreground) << int(c.attr);
        EXPECT_EQ(look.background, c.background) << int(c.attr);
        EXPECT_EQ(look.bold, c.bold) << int(c.attr);
        EXPECT_EQ(look.blink, c.blink) << int(c.attr);
    }
}

TEST(AttributeLook, PairsAreDistinctAndFitTheTerminal) {
    for (bool sixteen : {false, true}) {
        std::set<std::pair<int, int>> colours;
        std::set<int> pairs;
        // Stops at 127 because the top bit is blink, which does not change the pair, as the 0x87
        // check below shows.
        for (int a = 0; a < 128; ++a) {
            const CellLook look = LookOfAttribute(static_cast<uint8_t>(a), sixteen);
            EXPECT_GE(look.pair, 0);
            EXPECT_LT(look.pair, sixteen ? 128 : 64);
            colours.insert({look.foreground, look.background});
            pairs.insert(look.pair);
        }
        EXPECT_EQ(pairs.size(), colours.size());  // one pair per colour combination
        // Eight backgrounds times 16 foregrounds give 128 pairs. With eight colours there are 64,
        // because 0x04 and 0x0C differ in bold alone and share a pair.
        EXPECT_EQ(pairs.size(), sixteen ? 128u : 64u);
    }
    // Light grey on black must be pair 0, which curses keeps for the terminal's default colours.
    EXPECT_EQ(LookOfAttribute(0x07, false).pair, 0);
    EXPECT_EQ(LookOfAttribute(0x07, true).pair, 0);
    EXPECT_EQ(LookOfAttribute(0x87, true).pair, 0);
}

TEST(Cp437, GlyphsOfTheScreenCharacters) {
    // Bytes below 0x20 and 0x7F have pictures here, not control meanings; byte 0 shows as a blank.
    const std::pair<uint8_t, char32_t> glyphs[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x0F, U'\u263C'},
        {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {'A', U'A'},       {'~', U'~'},
        {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'},
        {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xDC, U'\u2584'},
        {0xDD, U'\u258C'}, {0xDE, U'\u2590'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'},
        {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (const auto& [c, u] : glyphs) {
        EXPECT_EQ(Cp437ToUnicode(c), u) << int(c);
    }
}

TEST(Cp437, EveryHighByteComesBackFromItsGlyph) {
    std::set<char32_t> seen;
    for (int c = 0; c < 256; ++c) {
        seen.insert(Cp437ToUnicode(static_cast<uint8_t>(c)));
    }
    EXPECT_EQ(seen.size(), 255u);  // byte 0 and the space share the blank
    // The way back starts at 0x20 and skips 0x7F, since the glyphs of control bytes have no byte
    // to return to; the checks after the loop confirm this for 0x01 and 0x7F.
    for (int c = 0x20; c < 256; ++c) {
        if (c == 0x7F) {
            continue;
        }
        const auto back = UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(c)));
        ASSERT_TRUE(back.has_value()) << c;
        EXPECT_EQ(*back, c);
    }
    EXPECT_FALSE(UnicodeToCp437(U'\u263A').has_value());
    EXPECT_FALSE(UnicodeToCp437(U'\u2302').has_value());
    EXPECT_FALSE(UnicodeToCp437(U'\u20AC').has_value());
}

TEST(ConsoleChoice, WhichTerminalIsTheConsole) {
    // A device path wins whatever the two flags say, and "none" means headless even on a terminal.
    // Unset and empty count the same: standard output is used if it is a terminal and no port is
    // bound to it, otherwise the console is headless. The path is filled in for a device alone.
    struct Case {
        const char* var;
        bool stdoutTty, comStdio;
        ConsoleTarget target;
        std::string path;
    } cases[] = {
        {"/dev/pts/7", false, true, ConsoleTarget::Device, "/dev/pts/7"},
        {"/dev/pts/7", true, false, ConsoleTarget::Device, "/dev/pts/7"},
        {"none", true, false, ConsoleTarget::Headless, ""},
        {nullptr, true, false, ConsoleTarget::StandardOutput, ""},
        {"", true, false, ConsoleTarget::StandardOutput, ""},
        {nullptr, true, true, ConsoleTarget::Headless, ""},
        {nullptr, false, false, ConsoleTarget::Headless, ""},
    };
    for (const Case& c : cases) {
        const ConsoleChoice choice = ChooseConsole(c.var, c.stdoutTty, c.comStdio);
        EXPECT_EQ(choice.target, c.target) << (c.var ? c.var : "(unset)") << c.stdoutTty;
        EXPECT_EQ(choice.path, c.path);
    }
}

TEST(ConsoleChoice, PortBoundToStandardInputOutput) {
    // A match needs the name at the start of the string, a number after ZEVUR_COM, and a value
    // that is exactly "stdio".
    struct Case {
        std::vector<std::string> env;
        bool stdio;
    } cases[] = {
        {{"HOME=/root", "ZEVUR_COM1=stdio"}, true},
        {{"ZEVUR_COM3=stdio"}, true},
        {{"ZEVUR_COM12=stdio"}, true},
        {{"ZEVUR_COM1=fd:3", "ZEVUR_COM2=/dev/ttyS1"}, false},
        {{"ZEVUR_COM1=stdiox"}, false},
        {{"ZEVUR_COM=stdio"}, false},
        {{"ZEVUR_COMX=stdio"}, false},
        {{"XZEVUR_COM1=stdio"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        // The environment array takes writable char pointers, so the const strings are copied
        // first. The copies must outlive the call and not be resized, as env points into them.
        std::vector<std::string> strings = c.env;
        std::vector<char*> env;
        for (std::string& s : strings) {
            env.push_back(s.data());
        }
        // The null pointer ends the list, as in the process environment; without it the search
        // would run past the array.
        env.push_back(nullptr);
        EXPECT_EQ(AnyComPortIsStdio(env.data()), c.stdio)
            << (c.env.empty() ? "(empty)" : c.env.back());
    }
    EXPECT_FALSE(AnyComPortIsStdio(nullptr));
}

}  // namespace
