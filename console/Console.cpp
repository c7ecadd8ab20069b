// The console model: 80 x 25 cells, the text window with its cursor, the
// current attribute, the bell and the keyboard queue. Cells live only here;
// the terminal (when there is one) is handed a copy of them to draw.
#include "console/Console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "console/ConsoleRenderer.h"
#include "console/ConsoleTerminal.h"
#include "os/Clock.h"

uint8_t CurrentAttribute = 7;

namespace {

constexpr ScreenCell kBlank = {' ', 7};

struct Model {
    ScreenFrame cells;
    int left = 1, top = 1, right = kScreenColumns, bottom = kScreenRows;
    int column = 1, row = 1;  // relative to the window
    int bells = 0;
};

Model model;
std::deque<uint8_t> keyQueue;
bool exitHookRegistered = false;

ScreenCell& Cell(int column, int row) {
    return model.cells[static_cast<size_t>((row - 1) * kScreenColumns + column - 1)];
}

bool OnScreen(int column, int row) {
    return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

int WindowWidth() {
    return model.right - model.left + 1;
}
int WindowHeight() {
    return model.bottom - model.top + 1;
}

void FillRow(int row, int fromColumn, int toColumn, ScreenCell cell) {
    for (int c = fromColumn; c <= toColumn; ++c) {
        Cell(c, row) = cell;
    }
}

// Moves the window's rows up by one; the new bottom row is blank in the
// current attribute, as a PC's scroll fills it.
void ScrollWindowUp() {
    const int width = WindowWidth();
    if (width == kScreenColumns) {
        // Whole rows lie one after another: they move in one piece.
        ScreenCell* top = &Cell(1, model.top);
        std::copy(top + kScreenColumns, &Cell(1, model.bottom) + kScreenColumns, top);
    } else {
        for (int r = model.top; r < model.bottom; ++r) {
            std::copy_n(&Cell(model.left, r + 1), width, &Cell(model.left, r));
        }
    }
    FillRow(model.bottom, model.left, model.right, {' ', CurrentAttribute});
}

void LineFeed() {
    if (model.row < WindowHeight()) {
        ++model.row;
    } else {
        ScrollWindowUp();
    }
}

void ResetModel() {
    model = Model{};
    model.cells.fill(kBlank);
    CurrentAttribute = 7;
    keyQueue.clear();
}

void PumpTerminalKeys() {
    std::string keys;
    TerminalReadKeys(keys);
    keyQueue.insert(keyQueue.end(), keys.begin(), keys.end());
}

// Screen rows, raw bytes, trailing blanks cut, LF after each.
void WriteScreenDump(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        return;
    }
    for (int r = 1; r <= kScreenRows; ++r) {
        std::string text = ConsoleRowText(r);
        text.erase(text.find_last_not_of(' ') + 1);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), f);
    }
    std::fclose(f);
}

// Where the end writes the model's rows (ZEVUR_SCREEN_DUMP), "" for
// nowhere: set once by ConsoleInit, read by the end that an exit() may
// take, which gets no arguments.
std::string screenDumpPath;

void ShutdownAtExit() {
    ConsoleShutdown();
}

}  // namespace

void ConsoleInit(const char* consoleSetting, bool comIsStdio, const char* screenDump) {
    TerminalStop();
    ResetModel();
    screenDumpPath = screenDump != nullptr ? screenDump : "";
    if (TerminalStart(consoleSetting, comIsStdio)) {
        // A path that leaves through exit() must not leave the terminal raw.
        if (!exitHookRegistered) {
            exitHookRegistered = true;
            std::atexit(ShutdownAtExit);
        }
        ConsoleRefresh();
    }
}

const std::string& ConsoleNote() {
    return TerminalNote();
}

int ConsoleDisplayFd() {
    return TerminalDisplayFd();
}

void ConsoleShutdown() {
    if (!screenDumpPath.empty()) {
        WriteScreenDump(screenDumpPath.c_str());
    }
    ConsoleRefresh();
    TerminalStop();
}

void ConsoleResetForTests() {
    TerminalStop();
    ResetModel();
}

const ScreenFrame& ConsoleScreenCells() {
    return model.cells;
}

int ConsoleScreenColumn() {
    return model.left + model.column - 1;
}

int ConsoleScreenRow() {
    return model.top + model.row - 1;
}

void ConsoleSetWindow(int left, int top, int right, int bottom) {
    left = std::clamp(left, 1, kScreenColumns);
    right = std::clamp(right, left, kScreenColumns);
    top = std::clamp(top, 1, kScreenRows);
    bottom = std::clamp(bottom, top, kScreenRows);
    model.left = left;
    model.top = top;
    model.right = right;
    model.bottom = bottom;
    model.column = 1;
    model.row = 1;
}

int ConsoleWindowLeft() {
    return model.left;
}
int ConsoleWindowTop() {
    return model.top;
}
int ConsoleWindowRight() {
    return model.right;
}
int ConsoleWindowBottom() {
    return model.bottom;
}

int ConsoleCursorColumn() {
    return model.column;
}
int ConsoleCursorRow() {
    return model.row;
}

void ConsoleGotoXY(int column, int row) {
    // A position outside the window is ignored, as a PC console does.
    if (column >= 1 && column <= WindowWidth() && row >= 1 && row <= WindowHeight()) {
        model.column = column;
        model.row = row;
    }
}

void ConsoleClearWindow() {
    for (int r = model.top; r <= model.bottom; ++r) {
        FillRow(r, model.left, model.right, {' ', CurrentAttribute});
    }
    model.column = 1;
    model.row = 1;
}

void ConsoleClearToEol() {
    FillRow(model.top + model.row - 1, model.left + model.column - 1, model.right,
            {' ', CurrentAttribute});
}

void ConsoleWriteChar(uint8_t c) {
    switch (c) {
        case 13:
            model.column = 1;
            return;
        case 10:
            LineFeed();
            return;
        case 7:
            ++model.bells;
            return;
        case 8:
            if (model.column > 1) {
                --model.column;
            }
            return;
        default:
            break;
    }
    Cell(model.left + model.column - 1, model.top + model.row - 1) = {c, CurrentAttribute};
    if (model.column < WindowWidth()) {
        ++model.column;
    } else {
        model.column = 1;
        LineFeed();
    }
}

void ConsoleWritePlain(std::string_view text) {
    const int width = WindowWidth();
    size_t at = 0;
    while (at < text.size()) {
        const int left = width - model.column + 1;  // at least 1: the column is in the window
        const auto room = static_cast<size_t>(left);
        const size_t n = std::min(room, text.size() - at);
        ScreenCell* cell = &Cell(model.left + model.column - 1, model.top + model.row - 1);
        for (size_t k = 0; k < n; ++k) {
            cell[k] = {static_cast<uint8_t>(text[at + k]), CurrentAttribute};
        }
        at += n;
        if (n < room) {
            model.column += static_cast<int>(n);
        } else {
            model.column = 1;
            LineFeed();
        }
    }
}

void ConsoleWrite(std::string_view text) {
    for (char c : text) {
        ConsoleWriteChar(static_cast<uint8_t>(c));
    }
}

void ConsoleWriteLn(std::string_view text) {
    ConsoleWrite(text);
    ConsoleWriteChar(13);
    ConsoleWriteChar(10);
}

ScreenCell ConsoleCellAt(int column, int row) {
    return OnScreen(column, row) ? Cell(column, row) : kBlank;
}

void ConsolePutCell(int column, int row, ScreenCell cell) {
    if (OnScreen(column, row)) {
        Cell(column, row) = cell;
    }
}

void ConsolePutCells(int column, int row, const ScreenCell* cells, size_t count) {
    if (!OnScreen(column, row)) {
        return;
    }
    const int left = kScreenColumns - column + 1;  // at least 1: the column is on the screen
    const auto room = static_cast<size_t>(left);
    std::copy_n(cells, std::min(count, room), &Cell(column, row));
}

std::string ConsoleRowText(int row) {
    std::string text(kScreenColumns, ' ');
    if (row >= 1 && row <= kScreenRows) {
        for (int c = 1; c <= kScreenColumns; ++c) {
            text[static_cast<size_t>(c - 1)] = static_cast<char>(Cell(c, row).ch);
        }
    }
    return text;
}

int ConsoleBellCount() {
    return model.bells;
}

bool ConsoleKeyPressed() {
    PumpTerminalKeys();
    return !keyQueue.empty();
}

uint8_t ConsoleReadKey() {
    // Like the BIOS key read, this waits for a key, but only when a terminal
    // can deliver one; headless nothing ever comes.
    while (keyQueue.empty() && TerminalInputFd() >= 0) {
        PumpTerminalKeys();
        if (keyQueue.empty()) {
            TerminalWaitForInput();
        }
    }
    if (keyQueue.empty()) {
        return 0;
    }
    const uint8_t key = keyQueue.front();
    keyQueue.pop_front();
    return key;
}

void ConsolePushKeys(std::string_view bytes) {
    keyQueue.insert(keyQueue.end(), bytes.begin(), bytes.end());
}

int ConsoleInputFd() {
    return TerminalInputFd();
}

int ConsoleKeyTimeoutMs() {
    return TerminalKeyTimeoutMs();
}

void ConsoleRefresh() {
    if (TerminalActive()) {
        TerminalDraw(model.cells, ConsoleScreenColumn(), ConsoleScreenRow());
    }
}

size_t ConsoleKeysQueued() {
    return keyQueue.size();
}
