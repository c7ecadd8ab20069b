// The local console's terminal: curses draws the model's frames on it (code
// page 437 glyphs in Unicode, the 16 PC colours, only changed cells), and its
// keys are read as raw bytes and decoded here, so the decoding is our own.
// The terminal's modes are saved when it is opened and put back at the end.
#include "console/ConsoleTerminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "console/KeyDecoder.h"
#include "text/Cp437.h"

struct ConsoleTerminal::State {
    bool active = false;
    bool keyboardLost = false;  // hung up or gone: no more keys, no drawing
    int fd = -1;
    FILE* file = nullptr;
    SCREEN* screen = nullptr;
    termios savedModes{};
    bool modesSaved = false;
    bool sixteenColours = false;
    bool colour = false;
    bool unicode = false;
    int termRows = 0;
    int termCols = 0;
    ScreenFrame lastFrame{};
    bool lastFrameValid = false;
    std::string pending;  // bytes of a key sequence that has only begun
    int64_t lastByteMs = 0;
    bool drawing = false;  // false: the terminal cannot be drawn on, only its keys are read
    std::string note;      // what the terminal could not do, for the call log
};

namespace {

using State = ConsoleTerminal::State;

// The description used when TERM names none: plain ANSI (ECMA-48) cursor
// and colour sequences, which every terminal that can show the console
// speaks. It comes with the system's essential terminal descriptions.
constexpr const char* kBuiltInTerminalType = "ansi";

bool Present(const char* capability) {
    return capability != nullptr && reinterpret_cast<intptr_t>(capability) != -1 &&
           *capability != '\0';
}

// Whether this machine has no description of `term`. Asked of setupterm,
// which leaves nothing behind when it finds none; a newterm that fails keeps
// its half-made screen for the rest of the program.
bool DescriptionMissing(const char* term, int fd) {
    int found = 1;
    if (setupterm(term, fd, &found) == OK) {
        del_curterm(cur_term);
        return false;
    }
    return found == 0;
}

// Starts curses on the terminal, with TERM's description or, when TERM is
// unset, empty or unknown here, the built-in one; null when none works.
// (TERM is read here, not with the door's settings: curses itself takes the
// terminal's description from the environment, TERMINFO and all.)
SCREEN* StartCurses(State& tty, FILE* file) {
    const char* term = std::getenv("TERM");
    if (term != nullptr && *term != '\0') {
        if (!DescriptionMissing(term, fileno(file))) {
            if (SCREEN* screen = newterm(nullptr, file, file); screen != nullptr)
                return screen;
        }
        tty.note = "TERM=" + std::string(term) +
                   " is unknown here: drawn with the built-in ANSI description";
    } else {
        tty.note = "TERM unset: drawn with the built-in ANSI description";
    }
    return newterm(kBuiltInTerminalType, file, file);
}

// A terminal that cannot be drawn on still must not echo the sysop's keys
// and keep them for the shell: they are read raw, as on any console.
bool ReadKeysOnly(State& tty, const std::string& reason) {
    tty.note = reason;
    termios raw = tty.savedModes;
    raw.c_iflag &= ~tcflag_t{IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON};
    raw.c_lflag &= ~tcflag_t{ECHO | ECHONL | ICANON | ISIG | IEXTEN};
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(tty.fd, TCSADRAIN, &raw) != 0)
        return false;
    const std::string line = "zevur: " + reason + "\r\n";
    std::fputs(line.c_str(), tty.file);
    std::fflush(tty.file);
    tty.modesSaved = true;
    tty.active = true;
    tty.drawing = false;
    tty.keyboardLost = false;
    tty.pending.clear();
    return true;
}

int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool CodesetIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Only the character type is taken from the environment: the other
// categories would change how numbers are written into the game's files.
bool UseUtf8Locale() {
    std::setlocale(LC_CTYPE, "");
    if (CodesetIsUtf8()) {
        return true;
    }
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return CodesetIsUtf8();
}

int OpenTerminal(const ConsoleChoice& choice) {
    if (choice.target == ConsoleTarget::Device) {
        const int fd = open(choice.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "zevur: local console %s: %s\n", choice.path.c_str(),
                         std::strerror(errno));
        }
        return fd;
    }
    // Standard output: open its terminal again, read and write, so that
    // keys come from the same terminal whatever standard input is.
    const char* name = ttyname(STDOUT_FILENO);
    int fd = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (fd < 0) {
        fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    }
    return fd;
}

void SetUpColours(State& tty) {
    tty.colour = has_colors();
    if (!tty.colour) {
        return;
    }
    start_color();
    // Pair 0 stands for light grey on black (see LookOfAttribute), so it is
    // drawn in those colours rather than the terminal's own defaults.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    tty.sixteenColours = COLORS >= 16 && COLOR_PAIRS >= 128;
    const int foregrounds = tty.sixteenColours ? 16 : 8;
    for (int fg = 0; fg < foregrounds; ++fg) {
        for (int bg = 0; bg < 8; ++bg) {
            const int pair = ((fg ^ 7) << 3) | bg;
            if (pair != 0 && pair < COLOR_PAIRS) {
                init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
            }
        }
    }
}

// The DOS screen stays standing when the program ends, as it did on the PC.
// Curses switches to the terminal's alternate screen as it starts, so it is
// switched straight back, and the switch strings are emptied so that the end
// does not switch again. Curses keeps its own copies of the capability
// table, so the strings themselves are emptied.
void KeepNormalScreen(const State& tty) {
    char* smcup = tigetstr("smcup");
    char* rmcup = tigetstr("rmcup");
    const auto present = [](const char* cap) {
        return cap != nullptr && reinterpret_cast<intptr_t>(cap) != -1 && *cap != '\0';
    };
    if (!present(smcup)) {
        return;
    }
    doupdate();  // curses' own start-up output, the switch included, goes out
    if (present(rmcup)) {
        std::fputs(rmcup, tty.file);
        // Leaving the alternate screen puts back the cursor where the shell
        // left it, not where curses believes it is: clear the normal screen
        // and home the cursor, so that both agree and nothing of the shell's
        // text stays among the model's cells.
        char* clear = tigetstr("clear");
        if (present(clear)) {
            std::fputs(clear, tty.file);
        }
        std::fflush(tty.file);
        *rmcup = '\0';
    }
    *smcup = '\0';
    clearok(curscr, TRUE);  // what was cleared was the alternate screen
}

void ReadTerminalSize(State& tty) {
    winsize ws{};
    if (ioctl(tty.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        if (ws.ws_row != tty.termRows || ws.ws_col != tty.termCols) {
            resize_term(ws.ws_row, ws.ws_col);
            tty.termRows = ws.ws_row;
            tty.termCols = ws.ws_col;
            tty.lastFrameValid = false;
            clearok(curscr, TRUE);
        }
    }
}

// Without a UTF-8 locale only the ASCII glyphs can be shown as themselves.
wchar_t GlyphOf(const State& tty, uint8_t ch) {
    const char32_t u = Cp437ToUnicode(ch);
    if (tty.unicode || u < 0x80) {
        return static_cast<wchar_t>(u);
    }
    return L'?';
}

void DrawCell(const State& tty, const CellChange& change) {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    if (tty.colour) {
        const CellLook look = LookOfAttribute(change.cell.attr, tty.sixteenColours);
        pair = static_cast<short>(look.pair);
        attrs |= look.bold ? A_BOLD : 0;
        attrs |= look.blink ? A_BLINK : 0;
    } else {
        const uint8_t a = change.cell.attr;
        attrs |= (a & 0x08) ? A_BOLD : 0;
        attrs |= (a & 0x80) ? A_BLINK : 0;
        attrs |= (a & 0x70) && !(a & 0x07) ? A_REVERSE : 0;
    }
    const wchar_t text[2] = {GlyphOf(tty, change.cell.ch), L'\0'};
    cchar_t cc{};
    setcchar(&cc, text, attrs, pair, nullptr);
    // The bottom right cell cannot advance the cursor and reports an error,
    // but it is drawn.
    mvwadd_wch(stdscr, change.row - 1, change.column - 1, &cc);
}

void LoseKeyboard(State& tty) {
    tty.keyboardLost = true;
    tty.pending.clear();
}

// Curses is open on the terminal: raw keys, no echo, the colours, the
// normal screen kept.
void EnterDrawingMode(State& tty) {
    tty.modesSaved = true;
    tty.active = true;
    tty.drawing = true;
    tty.keyboardLost = false;
    // Raw: every key reaches the decoder, Ctrl-C and Ctrl-S included.
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    SetUpColours(tty);
    curs_set(1);
    KeepNormalScreen(tty);
    tty.termRows = LINES;
    tty.termCols = COLS;
    tty.lastFrameValid = false;
    tty.pending.clear();
}

// Puts the terminal back as it was found; nothing when none is open.
void StopTerminal(State& tty) {
    if (!tty.active) {
        return;
    }
    if (tty.screen != nullptr) {
        endwin();
        delscreen(tty.screen);
    }
    tty.screen = nullptr;
    if (tty.modesSaved) {
        tcsetattr(tty.fd, TCSADRAIN, &tty.savedModes);
        tty.modesSaved = false;
    }
    std::fclose(tty.file);
    tty.file = nullptr;
    tty.fd = -1;
    tty.active = false;
    tty.lastFrameValid = false;
    tty.pending.clear();
}

}  // namespace

ConsoleChoice ChooseConsole(const char* consoleVar, bool stdoutIsTerminal, bool comIsStdio) {
    if (consoleVar != nullptr && *consoleVar != '\0') {
        if (std::strcmp(consoleVar, "none") == 0) {
            return {ConsoleTarget::Headless, {}};
        }
        return {ConsoleTarget::Device, consoleVar};
    }
    if (stdoutIsTerminal && !comIsStdio) {
        return {ConsoleTarget::StandardOutput, {}};
    }
    return {ConsoleTarget::Headless, {}};
}

ConsoleTerminal::ConsoleTerminal() : state_(std::make_unique<State>()) {}

ConsoleTerminal::~ConsoleTerminal() {
    Stop();
}

ConsoleTerminal::ConsoleTerminal(ConsoleTerminal&& other) noexcept = default;

ConsoleTerminal& ConsoleTerminal::operator=(ConsoleTerminal&& other) noexcept {
    if (this != &other) {
        Stop();
        state_ = std::move(other.state_);
    }
    return *this;
}

bool ConsoleTerminal::Start(const char* consoleSetting, bool comIsStdio) {
    // A console the setting names needs no look at standard output.
    const bool named = consoleSetting != nullptr && *consoleSetting != '\0';
    return StartOn(ChooseConsole(consoleSetting, !named && isatty(STDOUT_FILENO) == 1, comIsStdio));
}

bool ConsoleTerminal::StartOn(const ConsoleChoice& choice) {
    Stop();
    if (choice.target == ConsoleTarget::Headless) {
        return false;
    }
    if (state_ == nullptr) {
        state_ = std::make_unique<State>();  // moved from earlier
    }
    State& tty = *state_;
    const int fd = OpenTerminal(choice);
    if (fd < 0) {
        return false;
    }
    if (isatty(fd) != 1 || tcgetattr(fd, &tty.savedModes) != 0) {
        close(fd);
        return false;
    }
    tty.unicode = UseUtf8Locale();
    tty.file = fdopen(fd, "r+");
    if (tty.file == nullptr) {
        close(fd);
        return false;
    }
    tty.fd = fd;
    tty.note.clear();
    tty.screen = StartCurses(tty, tty.file);
    if (tty.screen != nullptr) {
        set_term(tty.screen);
        if (!Present(tigetstr("cup"))) {
            // A terminal that cannot address the cursor cannot show the
            // screen: the model runs headless.
            endwin();
            delscreen(tty.screen);
            tty.screen = nullptr;
            tcsetattr(fd, TCSADRAIN, &tty.savedModes);
            const char* term = std::getenv("TERM");
            return ReadKeysOnly(tty,
                                "TERM=" + std::string(term != nullptr ? term : "") +
                                    " cannot address the cursor: the local console runs headless");
        }
    } else {
        tcsetattr(fd, TCSADRAIN, &tty.savedModes);
        return ReadKeysOnly(tty,
                            "no terminal description works here: the local console runs headless");
    }
    EnterDrawingMode(tty);
    return true;
}

void ConsoleTerminal::Stop() {
    if (state_ != nullptr) {
        StopTerminal(*state_);
    }
}

bool ConsoleTerminal::Active() const {
    return state_ != nullptr && state_->active;
}

std::string ConsoleTerminal::Note() const {
    return state_ != nullptr ? state_->note : std::string();
}

int ConsoleTerminal::DisplayFd() const {
    return Active() && state_->drawing ? state_->fd : -1;
}

void ConsoleTerminal::Draw(const ScreenFrame& frame, int cursorColumn, int cursorRow) {
    if (!Active() || !state_->drawing || state_->keyboardLost) {
        return;
    }
    State& tty = *state_;
    ReadTerminalSize(tty);
    const int visibleColumns = std::min(tty.termCols, kScreenColumns);
    const int visibleRows = std::min(tty.termRows, kScreenRows);
    for (const CellChange& change : DiffFrames(tty.lastFrameValid ? &tty.lastFrame : nullptr, frame,
                                               visibleColumns, visibleRows)) {
        DrawCell(tty, change);
    }
    tty.lastFrame = frame;
    tty.lastFrameValid = true;
    wmove(stdscr, std::clamp(cursorRow, 1, std::max(visibleRows, 1)) - 1,
          std::clamp(cursorColumn, 1, std::max(visibleColumns, 1)) - 1);
    wnoutrefresh(stdscr);
    doupdate();
}

int ConsoleTerminal::InputFd() const {
    return Active() && !state_->keyboardLost ? state_->fd : -1;
}

void ConsoleTerminal::ReadKeys(std::string& keys) {
    if (!Active() || state_->keyboardLost) {
        return;
    }
    State& tty = *state_;
    for (;;) {
        pollfd p{tty.fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) {
            break;
        }
        if ((p.revents & POLLIN) == 0) {
            LoseKeyboard(tty);  // hung up with nothing left to read
            return;
        }
        char buffer[256];
        const ssize_t n = read(tty.fd, buffer, sizeof buffer);
        if (n > 0) {
            tty.pending.append(buffer, static_cast<size_t>(n));
            tty.lastByteMs = MonotonicMs();
            if (static_cast<size_t>(n) < sizeof buffer) {
                break;
            }
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            LoseKeyboard(tty);
            return;
        }
    }
    if (!tty.pending.empty()) {
        const int64_t since = MonotonicMs() - tty.lastByteMs;
        DecodeKeys(tty.pending, static_cast<int>(std::min<int64_t>(since, 1000000)), keys);
    }
}

void ConsoleTerminal::WaitForInput() {
    if (InputFd() < 0) {
        return;
    }
    pollfd p{state_->fd, POLLIN, 0};
    poll(&p, 1, KeyTimeoutMs());
}

int ConsoleTerminal::KeyTimeoutMs() const {
    if (!Active() || state_->pending.empty()) {
        return -1;
    }
    const int64_t left = kEscSettleMs - (MonotonicMs() - state_->lastByteMs);
    return static_cast<int>(std::clamp<int64_t>(left, 0, kEscSettleMs));
}
