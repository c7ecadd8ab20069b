// The console on real terminals: a pseudo-terminal driven from this process
// (keys in, glyphs out, modes put back, hang-up), and the probe program in a
// private tmux server (glyphs and colours as tmux sees them, keys sent by
// tmux, the terminal's modes after every kind of end).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/Console.h"

extern char** environ;

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(10);

// Polls `ready` every 50 ms until it holds or the deadline passes.
bool WaitFor(const std::function<bool()>& ready) {
    const auto end = Clock::now() + kDeadline;
    while (!ready()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string MakeTempDir() {
    std::string dir = (std::filesystem::temp_directory_path() / "zevur-console-XXXXXX").string();
    return mkdtemp(dir.data()) != nullptr ? dir : std::string();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A pseudo-terminal whose far side this test holds; everything the console
// draws is collected by a reader thread, so drawing never blocks.
class PtyConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slavePath_ = ptsname(master_);
        // Keep the far side open so that the pty exists until the console
        // opens it, and so that its modes can be read.
        slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        if (const char* t = std::getenv("TERM")) {
            savedTerm_ = t;
        }
        setenv("TERM", "xterm-256color", 1);
        reader_ = std::thread([this] { Drain(); });
    }

    void TearDown() override {
        console_ = Console{};
        stop_ = true;
        reader_.join();
        if (savedTerm_.empty()) {
            unsetenv("TERM");
        } else {
            setenv("TERM", savedTerm_.c_str(), 1);
        }
        if (slave_ >= 0) {
            close(slave_);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }

    void Resize(int columns, int rows) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        ioctl(master_, TIOCSWINSZ, &ws);
    }

    void Type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The PC key bytes the console delivers, waiting until `count` came.
    std::string Keys(size_t count) {
        std::string keys;
        WaitFor([&] {
            while (console_.KeyPressed()) {
                keys += static_cast<char>(console_.ReadKey());
            }
            return keys.size() >= count;
        });
        return keys;
    }

    std::string Drawn() {
        std::lock_guard<std::mutex> lock(mutex_);
        return drawn_;
    }

    tcflag_t LocalModes() {
        termios t{};
        tcgetattr(slave_, &t);
        return t.c_lflag;
    }

    void Drain() {
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                char buffer[4096];
                const ssize_t n = read(master_, buffer, sizeof buffer);
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    drawn_.append(buffer, static_cast<size_t>(n));
                }
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string savedTerm_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string drawn_;
    Console console_;
};

TEST_F(PtyConsole, KeysArriveAsPcKeysAndModesComeBack) {
    Resize(80, 25);
    ASSERT_TRUE(LocalModes() & ICANON);
    console_.Init(slavePath_.c_str(), false, nullptr);
    ASSERT_GE(console_.InputFd(), 0);
    EXPECT_FALSE(LocalModes() & ICANON);
    EXPECT_FALSE(LocalModes() & ECHO);

    Type("\x1bOP");
    EXPECT_EQ(Keys(2), "\0\x3B"s);
    Type(
        "\x1b[17~\x1b"
        "c"
        "x\x7f\r\x03");
    EXPECT_EQ(Keys(8),
              "\0\x40\0\x2E"
              "x\b\r\x03"s);
    Type("\xc3\xa9");  // e acute, typed on a UTF-8 terminal
    EXPECT_EQ(Keys(1), "\x82");

    // A lone Esc is held until it has settled, and the console says how long.
    Type("\x1b");
    ASSERT_TRUE(WaitFor([this] { return console_.KeyTimeoutMs() >= 0 || console_.KeyPressed(); }));
    EXPECT_LE(console_.KeyTimeoutMs(), 50);
    EXPECT_EQ(Keys(1), "\x1b");
    EXPECT_EQ(console_.KeyTimeoutMs(), -1);

    console_.Shutdown();
    EXPECT_TRUE(LocalModes() & ICANON);
    EXPECT_TRUE(LocalModes() & ECHO);
    EXPECT_EQ(console_.InputFd(), -1);
}

TEST_F(PtyConsole, CellsAreDrawnAsUnicodeGlyphs) {
    Resize(80, 25);
    console_.Init(slavePath_.c_str(), false, nullptr);
    console_.PutCell(10, 5, {0xFE, 0x0E});
    console_.PutCell(11, 5, {0xDD, 0x1F});
    console_.PutCell(80, 25, {0x03, 0x04});
    console_.Refresh();
    EXPECT_TRUE(WaitFor([&] {
        const std::string out = Drawn();
        return out.find("\u25A0") != std::string::npos && out.find("\u258C") != std::string::npos &&
               out.find("\u2665") != std::string::npos;
    })) << Drawn();
    // No byte of a cell reaches the terminal raw.
    EXPECT_EQ(Drawn().find('\xFE'), std::string::npos);
    console_.Shutdown();
}

// Cells that hold control bytes (a caller's name on the status bar is
// written into its cells as the game info holds it) show the glyphs the PC
// draws for them; none acts on the sysop's terminal.
TEST_F(PtyConsole, ControlBytesInCellsAreDrawnAsTheirGlyphs) {
    Resize(80, 25);
    console_.Init(slavePath_.c_str(), false, nullptr);
    const std::string bytes = "\x07\x1b\x7f\x0d\x0a\x08\x00";
    for (size_t i = 0; i < bytes.size(); ++i)
        console_.PutCell(60 + static_cast<int>(i), 25, {static_cast<uint8_t>(bytes[i]), 0x1F});
    console_.Refresh();
    const std::vector<std::string> glyphs = {"\u2022", "\u2190", "\u2302",
                                             "\u266A", "\u25D9", "\u25D8"};
    EXPECT_TRUE(WaitFor([&] {
        const std::string out = Drawn();
        return std::all_of(glyphs.begin(), glyphs.end(),
                           [&](const std::string& g) { return out.find(g) != std::string::npos; });
    })) << Drawn();
    // Neither the bell nor DEL reaches the terminal.
    EXPECT_EQ(Drawn().find('\x07'), std::string::npos);
    EXPECT_EQ(Drawn().find('\x7f'), std::string::npos);
    console_.Shutdown();
}

TEST_F(PtyConsole, ASmallTerminalGetsWhatFits) {
    Resize(40, 10);
    console_.Init(slavePath_.c_str(), false, nullptr);
    console_.PutCell(5, 5, {0x03, 7});   // visible
    console_.PutCell(70, 5, {0x0F, 7});  // right of the terminal
    console_.PutCell(5, 20, {0x0E, 7});  // below it
    console_.GotoXY(75, 22);             // a cursor outside it does no harm
    console_.Refresh();
    ASSERT_TRUE(WaitFor([&] { return Drawn().find("\u2665") != std::string::npos; }));
    EXPECT_EQ(Drawn().find("\u263C"), std::string::npos);
    EXPECT_EQ(Drawn().find("\u266B"), std::string::npos);
    // Grown to full size, the rest is drawn.
    Resize(80, 25);
    console_.Refresh();
    EXPECT_TRUE(WaitFor([&] {
        return Drawn().find("\u263C") != std::string::npos &&
               Drawn().find("\u266B") != std::string::npos;
    }));
    console_.Shutdown();
}

TEST_F(PtyConsole, AHungUpTerminalStopsDeliveringAndIsNotPolled) {
    Resize(80, 25);
    console_.Init(slavePath_.c_str(), false, nullptr);
    ASSERT_GE(console_.InputFd(), 0);
    stop_ = true;
    reader_.join();
    reader_ = std::thread([] {});
    close(master_);
    master_ = -1;
    EXPECT_TRUE(WaitFor([this] { return !console_.KeyPressed() && console_.InputFd() == -1; }));
    console_.Write("still kept");
    console_.Refresh();  // nothing to draw on, no failure
    EXPECT_EQ(console_.RowText(1).substr(0, 10), "still kept");
    console_.Shutdown();
}

// A console that ends with its terminal still open puts the terminal back:
// destroyed (as a path through exit() destroys a static one, the screen
// dump written first), or replaced by a fresh console, as tests reset one.
TEST_F(PtyConsole, AConsoleThatEndsOrIsReplacedPutsTheTerminalBack) {
    Resize(80, 25);
    std::string dir = (std::filesystem::temp_directory_path() / "zevur-console-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string dump = dir + "/screen.txt";
    {
        Console ending;
        ending.Init(slavePath_.c_str(), false, dump.c_str());
        ending.Write("last words");
        EXPECT_FALSE(LocalModes() & ICANON);
    }
    EXPECT_TRUE(LocalModes() & ICANON);
    EXPECT_TRUE(LocalModes() & ECHO);
    EXPECT_EQ(ReadFile(dump).substr(0, 11), "last words\n");
    std::filesystem::remove_all(dir);

    console_.Init(slavePath_.c_str(), false, nullptr);
    console_.attribute = 0x1F;
    console_.PushKeys("k");
    EXPECT_FALSE(LocalModes() & ICANON);
    console_ = Console{};
    EXPECT_TRUE(LocalModes() & ICANON);
    EXPECT_EQ(console_.InputFd(), -1);
    EXPECT_EQ(console_.DisplayFd(), -1);
    EXPECT_EQ(console_.attribute, 7);
    EXPECT_FALSE(console_.KeyPressed());
}

// A console moved into another takes its terminal, screen and keys along;
// the one moved from is headless and leaves the terminal alone.
TEST_F(PtyConsole, AMovedConsoleTakesItsTerminalAlong) {
    Resize(80, 25);
    console_.Init(slavePath_.c_str(), false, nullptr);
    console_.Write("moved");
    {
        Console moved(std::move(console_));
        EXPECT_EQ(console_.InputFd(), -1);    // NOLINT(bugprone-use-after-move)
        console_ = Console{};                 // the one moved from ends: nothing to put back
        EXPECT_FALSE(LocalModes() & ICANON);  // still the moved console's terminal
        ASSERT_GE(moved.InputFd(), 0);
        EXPECT_EQ(moved.RowText(1).substr(0, 5), "moved");
        Type("\x1bOP");
        std::string keys;
        EXPECT_TRUE(WaitFor([&] {
            while (moved.KeyPressed()) keys += static_cast<char>(moved.ReadKey());
            return keys.size() >= 2;
        }));
        EXPECT_EQ(keys, "\0\x3B"s);
    }
    EXPECT_TRUE(LocalModes() & ICANON);
}

// Runs a program and returns its exit status and standard output.
struct Result {
    int status;
    std::string out;
};

Result RunProgram(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {-1, {}};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = -1;
    if (rc == 0) {
        waitpid(pid, &status, 0);
    }
    return {rc == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool TmuxOnPath() {
    return RunProgram({"sh", "-c", "command -v tmux"}).status == 0;
}

// How one character of a pane looks: its colours in ANSI numbers (bright
// ones 8-15, whether by bold or by 90-97), -1 for the default.
struct Look {
    std::string glyph;
    int fg = -1, bg = -1;
    bool blink = false;
};

// The characters of `capture-pane -p -e` output with the look each has.
std::vector<Look> ParseCapture(const std::string& text) {
    std::vector<Look> cells;
    int fg = -1, bg = -1;
    bool bold = false, blink = false;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            const size_t end = text.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
            if (end == std::string::npos) {
                break;
            }
            if (text[end] == 'm') {
                std::vector<int> params;
                int value = 0;
                bool any = false;
                for (size_t j = i + 2; j <= end; ++j) {
                    if (text[j] >= '0' && text[j] <= '9') {
                        value = value * 10 + (text[j] - '0');
                        any = true;
                    } else {
                        params.push_back(any ? value : 0);
                        value = 0;
                        any = false;
                    }
                }
                for (int p : params) {
                    if (p == 0) {
                        fg = bg = -1;
                        bold = blink = false;
                    } else if (p == 1) {
                        bold = true;
                    } else if (p == 5) {
                        blink = true;
                    } else if (p == 22) {
                        bold = false;
                    } else if (p == 25) {
                        blink = false;
                    } else if (p >= 30 && p <= 37) {
                        fg = p - 30;
                    } else if (p == 39) {
                        fg = -1;
                    } else if (p >= 40 && p <= 47) {
                        bg = p - 40;
                    } else if (p == 49) {
                        bg = -1;
                    } else if (p >= 90 && p <= 97) {
                        fg = p - 90 + 8;
                    }
                }
            }
            i = end + 1;
            continue;
        }
        size_t len = 1;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0) {
            len = 4;
        } else if (c >= 0xE0) {
            len = 3;
        } else if (c >= 0xC0) {
            len = 2;
        }
        Look look;
        look.glyph = text.substr(i, len);
        look.fg = (bold && fg >= 0 && fg < 8) ? fg + 8 : fg;
        look.bg = bg;
        look.blink = blink;
        cells.push_back(look);
        i += len;
    }
    return cells;
}

const Look* Find(const std::vector<Look>& cells, const std::string& glyph) {
    for (const Look& l : cells) {
        if (l.glyph == glyph) {
            return &l;
        }
    }
    return nullptr;
}

// One private tmux server with one 80 x 25 pane running a command; the
// server is killed at the end whatever happened.
class TmuxConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxOnPath()) {
            GTEST_SKIP() << "tmux is not on PATH";
        }
        dir_ = MakeTempDir();
        ASSERT_FALSE(dir_.empty());
        socket_ = "zevur-console-" + std::to_string(getpid()) + "-" +
                  std::filesystem::path(dir_).filename().string();
        probe_ = std::string(ZEVUR_BUILD_DIR) + "/console_probe";
        ASSERT_TRUE(std::filesystem::exists(probe_)) << probe_;
    }

    void TearDown() override {
        if (!socket_.empty()) {
            RunProgram({"tmux", "-L", socket_, "kill-server"});
        }
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }

    // Starts the probe with `args` in the pane; afterwards the pane's shell
    // records the terminal's modes and the probe's exit status.
    void Start(const std::string& term, const std::string& args, const std::string& before = "") {
        const std::string command =
            "unset ZEVUR_CONSOLE ZEVUR_SCREEN_DUMP ZEVUR_COM1 ZEVUR_COM2; " + before +
            "TERM=" + term + " " + probe_ + " " + args + "; rc=$?; stty -a > " + dir_ +
            "/stty; echo $rc > " + dir_ + "/rc.tmp; mv " + dir_ + "/rc.tmp " + dir_ + "/rc";
        const Result r = RunProgram({"tmux", "-L", socket_, "-f", "/dev/null", "start-server", ";",
                                     "set-option", "-g", "remain-on-exit", "on", ";", "new-session",
                                     "-d", "-x", "80", "-y", "25", command});
        ASSERT_EQ(r.status, 0);
    }

    std::string Capture(bool escapes) {
        std::vector<std::string> args = {"tmux", "-L", socket_, "capture-pane", "-p"};
        if (escapes) {
            args.push_back("-e");
        }
        return RunProgram(args).out;
    }

    bool ScreenShows(const std::string& text) {
        return WaitFor([&] { return Capture(false).find(text) != std::string::npos; });
    }

    void SendKeys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"tmux", "-L", socket_, "send-keys"};
        args.insert(args.end(), keys.begin(), keys.end());
        ASSERT_EQ(RunProgram(args).status, 0);
    }

    // The probe's exit status once the pane's shell has recorded it.
    int ExitStatus() {
        const std::string path = dir_ + "/rc";
        if (!WaitFor([&] { return std::filesystem::exists(path); })) {
            return -1;
        }
        return std::atoi(ReadFile(path).c_str());
    }

    // The terminal is back in its normal line mode: canonical input and echo.
    void ExpectNormalModes() {
        std::string stty = " " + ReadFile(dir_ + "/stty") + " ";
        std::replace(stty.begin(), stty.end(), '\n', ' ');
        for (const char* flag : {"icanon", "echo", "icrnl", "isig", "opost"}) {
            EXPECT_NE(stty.find(" "s + flag + " "), std::string::npos) << flag << "\n" << stty;
            EXPECT_EQ(stty.find(" -"s + flag + " "), std::string::npos) << flag;
        }
    }

    void ExpectSampleLine(bool sixteenColours) {
        ASSERT_TRUE(ScreenShows("Keys:")) << Capture(false);
        const std::string plain = Capture(false);
        EXPECT_NE(plain.find("\u250C\u2500\u2500\u2510 \u258C\u2590\u2584\u2580 \u25A0 ABC "
                             "\u263A\u2302 \u2502\u2588"),
                  std::string::npos)
            << plain;
        const std::string coloured = Capture(true);
        if (sixteenColours) {
            EXPECT_NE(coloured.find("\x1b[91m\u250C"), std::string::npos) << coloured;
        }
        const std::vector<Look> cells = ParseCapture(coloured);
        struct Want {
            const char* glyph;
            int fg, bg;
            bool blink;
        } wants[] = {
            {"Z", 15, 4, false},                                 // white on blue
            {"\u250C", 9, 0, false},                             // light red on black
            {"\u2510", 9, 0, false},  {"\u258C", 11, 4, false},  // yellow on blue
            {"\u25A0", 10, 0, true},                             // blinking light green
            {"A", 0, 7, false},                                  // black on light grey
            {"\u263A", 1, 0, false},                             // red
            {"\u2502", 12, 0, false},                            // light blue
            {":", 7, 0, false},                                  // light grey on black
        };
        for (const Want& w : wants) {
            const Look* look = Find(cells, w.glyph);
            ASSERT_NE(look, nullptr) << w.glyph;
            EXPECT_EQ(look->fg, w.fg) << w.glyph;
            EXPECT_EQ(look->bg, w.bg) << w.glyph;
            EXPECT_EQ(look->blink, w.blink) << w.glyph;
        }
    }

    std::string dir_;
    std::string socket_;
    std::string probe_;
};

TEST_F(TmuxConsole, SixteenColoursGlyphsAndSysopKeys) {
    Start("tmux-256color", "keys");
    ExpectSampleLine(true);
    SendKeys({"F1", "F6", "M-c"});
    EXPECT_TRUE(ScreenShows("Keys: 00 3B 00 40 00 2E")) << Capture(false);
    SendKeys({"Escape"});
    EXPECT_TRUE(ScreenShows("00 2E 1B")) << Capture(false);
    SendKeys({"x", "BSpace", "Enter", "Up", "C-a"});
    EXPECT_TRUE(ScreenShows("1B 78 08 0D 00 48 01")) << Capture(false);
    SendKeys({"q"});
    EXPECT_EQ(ExitStatus(), 0);
    ExpectNormalModes();
}

// What the shell left on the terminal is gone once the console is drawn: the
// screen shows the model and nothing else.
TEST_F(TmuxConsole, TextLeftOnTheTerminalIsCleared) {
    Start("tmux-256color", "keys", "printf 'LEFTOVER%.0s' 1 2 3 4 5 6 7 8 9 10; ");
    ASSERT_TRUE(ScreenShows("Keys:")) << Capture(false);
    EXPECT_EQ(Capture(false).find("LEFTOVER"), std::string::npos) << Capture(false);
    SendKeys({"q"});
    EXPECT_EQ(ExitStatus(), 0);
}

TEST_F(TmuxConsole, EightColoursShowBrightAsBold) {
    Start("screen", "keys");
    ExpectSampleLine(false);
    SendKeys({"F10", "q"});
    EXPECT_TRUE(ScreenShows("Keys: 00 44")) << Capture(false);
    EXPECT_EQ(ExitStatus(), 0);
    ExpectNormalModes();
}

TEST_F(TmuxConsole, RunTimeErrorLeavesTheScreenAndRestoresTheTerminal) {
    Start("tmux-256color", "error");
    EXPECT_EQ(ExitStatus(), 2);
    EXPECT_NE(Capture(false).find("Runtime error 2"), std::string::npos) << Capture(false);
    ExpectNormalModes();
}

TEST_F(TmuxConsole, ExitWithoutShutdownStillRestoresTheTerminal) {
    Start("tmux-256color", "exit");
    EXPECT_EQ(ExitStatus(), 3);
    ExpectNormalModes();
}

TEST_F(TmuxConsole, TerminateSignalEndsNormally) {
    Start("tmux-256color", "keys " + dir_ + "/pid");
    ASSERT_TRUE(ScreenShows("Keys:"));
    ASSERT_TRUE(WaitFor([&] { return std::atoi(ReadFile(dir_ + "/pid").c_str()) > 0; }));
    ASSERT_EQ(kill(std::atoi(ReadFile(dir_ + "/pid").c_str()), SIGTERM), 0);
    EXPECT_EQ(ExitStatus(), 0);
    ExpectNormalModes();
}

}  // namespace
