// The console model: 80 x 25 cells, the text window with its cursor, the
// current attribute, the bell and the keyboard queue. Cells live only here;
// the terminal (when there is one) is handed a copy of them to draw. Rows are
// reached through the table of their places, so that a scroll of the whole
// width moves no cells (see Console.h).
#include "console/Console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr ScreenCell kBlank = {' ', 7};

// Sets `count` cells to `cell`. The cell goes in as one 16-bit value: a
// fill of the two-byte struct itself is built by the compiler through the
// stack at every step, which made blanking a row cost more than a scroll.
void FillCells(ScreenCell* cells, size_t count, ScreenCell cell) {
    uint16_t value = 0;
    static_assert(sizeof value == sizeof cell);
    std::memcpy(&value, &cell, sizeof value);
    for (size_t k = 0; k < count; ++k) {
        std::memcpy(cells + k, &value, sizeof value);
    }
}

bool OnScreen(int column, int row) {
    return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

}  // namespace

Console::Console() {
    ResetModel();
}

Console::~Console() {
    EndTerminal();
}

Console::Console(Console&& other) noexcept = default;

Console& Console::operator=(Console&& other) noexcept {
    if (this != &other) {
        EndTerminal();
        attribute = other.attribute;
        colorScreen = other.colorScreen;
        model_ = other.model_;
        keyQueue_ = std::move(other.keyQueue_);
        screenDumpPath_ = std::move(other.screenDumpPath_);
        terminal_ = std::move(other.terminal_);
    }
    return *this;
}

void Console::EndTerminal() {
    if (terminal_.Active()) {
        Shutdown();
    }
}

ScreenCell& Console::Cell(int column, int row) {
    const size_t place = model_.rowAt[static_cast<size_t>(row - 1)];
    return model_.cells[place * kScreenColumns + static_cast<size_t>(column - 1)];
}

const ScreenCell& Console::Cell(int column, int row) const {
    const size_t place = model_.rowAt[static_cast<size_t>(row - 1)];
    return model_.cells[place * kScreenColumns + static_cast<size_t>(column - 1)];
}

void Console::FillRow(int row, int fromColumn, int toColumn, ScreenCell cell) {
    if (fromColumn <= toColumn) {
        const auto count = static_cast<size_t>(toColumn - fromColumn) + 1;
        FillCells(&Cell(fromColumn, row), count, cell);
    }
}

// Moves the window's rows up by one; the new bottom row is blank in the
// current attribute, as a PC's scroll fills it.
void Console::ScrollWindowUp() {
    const int width = WindowWidth();
    if (width == kScreenColumns) {
        // Whole rows: the top row's place becomes the bottom row's, and the
        // others move up a place in the table; no cell is copied.
        const auto first = model_.rowAt.begin() + (model_.top - 1);
        std::rotate(first, first + 1, model_.rowAt.begin() + model_.bottom);
        model_.inOrder = model_.inOrder && model_.top == model_.bottom;
    } else {
        for (int r = model_.top; r < model_.bottom; ++r) {
            std::copy_n(&Cell(model_.left, r + 1), width, &Cell(model_.left, r));
        }
    }
    FillRow(model_.bottom, model_.left, model_.right, {' ', attribute});
}

void Console::LineFeed() {
    if (model_.row < WindowHeight()) {
        ++model_.row;
    } else {
        ScrollWindowUp();
    }
}

void Console::ResetModel() {
    model_ = Model{};
    model_.cells.fill(kBlank);
    for (size_t r = 0; r < model_.rowAt.size(); ++r) {
        model_.rowAt[r] = static_cast<uint8_t>(r);
    }
    attribute = 7;
    keyQueue_.clear();
}

void Console::PutRowsInOrder() {
    if (model_.inOrder) {
        return;
    }
    ScreenFrame ordered;
    for (size_t r = 0; r < model_.rowAt.size(); ++r) {
        const auto from =
            model_.cells.begin() + static_cast<std::ptrdiff_t>(model_.rowAt[r]) * kScreenColumns;
        std::copy_n(from, kScreenColumns,
                    ordered.begin() + static_cast<std::ptrdiff_t>(r) * kScreenColumns);
        model_.rowAt[r] = static_cast<uint8_t>(r);
    }
    model_.cells = ordered;
    model_.inOrder = true;
}

void Console::PumpTerminalKeys() {
    std::string keys;
    terminal_.ReadKeys(keys);
    keyQueue_.insert(keyQueue_.end(), keys.begin(), keys.end());
}

// Screen rows, raw bytes, trailing blanks cut, LF after each.
void Console::WriteScreenDump(const char* path) const {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        return;
    }
    for (int r = 1; r <= kScreenRows; ++r) {
        std::string text = RowText(r);
        text.erase(text.find_last_not_of(' ') + 1);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), f);
    }
    std::fclose(f);
}

void Console::Init(const char* consoleSetting, bool comIsStdio, const char* screenDump) {
    terminal_.Stop();
    ResetModel();
    screenDumpPath_ = screenDump != nullptr ? screenDump : "";
    if (terminal_.Start(consoleSetting, comIsStdio)) {
        Refresh();
    }
}

std::string Console::Note() const {
    return terminal_.Note();
}

int Console::DisplayFd() const {
    return terminal_.DisplayFd();
}

void Console::Shutdown() {
    if (!screenDumpPath_.empty()) {
        WriteScreenDump(screenDumpPath_.c_str());
    }
    Refresh();
    terminal_.Stop();
}

void Console::SetWindow(int left, int top, int right, int bottom) {
    left = std::clamp(left, 1, kScreenColumns);
    right = std::clamp(right, left, kScreenColumns);
    top = std::clamp(top, 1, kScreenRows);
    bottom = std::clamp(bottom, top, kScreenRows);
    model_.left = left;
    model_.top = top;
    model_.right = right;
    model_.bottom = bottom;
    model_.column = 1;
    model_.row = 1;
}

void Console::GotoXY(int column, int row) {
    // A position outside the window is ignored, as a PC console does.
    if (column >= 1 && column <= WindowWidth() && row >= 1 && row <= WindowHeight()) {
        model_.column = column;
        model_.row = row;
    }
}

void Console::ClearWindow() {
    for (int r = model_.top; r <= model_.bottom; ++r) {
        FillRow(r, model_.left, model_.right, {' ', attribute});
    }
    model_.column = 1;
    model_.row = 1;
}

void Console::ClearToEol() {
    FillRow(model_.top + model_.row - 1, model_.left + model_.column - 1, model_.right,
            {' ', attribute});
}

void Console::WriteChar(uint8_t c) {
    switch (c) {
        case 13:
            model_.column = 1;
            return;
        case 10:
            LineFeed();
            return;
        case 7:
            ++model_.bells;
            return;
        case 8:
            if (model_.column > 1) {
                --model_.column;
            }
            return;
        default:
            break;
    }
    Cell(model_.left + model_.column - 1, model_.top + model_.row - 1) = {c, attribute};
    if (model_.column < WindowWidth()) {
        ++model_.column;
    } else {
        model_.column = 1;
        LineFeed();
    }
}

void Console::WritePlain(std::string_view text) {
    const int width = WindowWidth();
    size_t at = 0;
    while (at < text.size()) {
        const int left = width - model_.column + 1;  // at least 1: the column is in the window
        const auto room = static_cast<size_t>(left);
        const size_t n = std::min(room, text.size() - at);
        ScreenCell* cell = &Cell(model_.left + model_.column - 1, model_.top + model_.row - 1);
        for (size_t k = 0; k < n; ++k) {
            cell[k] = {static_cast<uint8_t>(text[at + k]), attribute};
        }
        at += n;
        if (n < room) {
            model_.column += static_cast<int>(n);
        } else {
            model_.column = 1;
            LineFeed();
        }
    }
}

void Console::Write(std::string_view text) {
    for (char c : text) {
        WriteChar(static_cast<uint8_t>(c));
    }
}

void Console::WriteLn(std::string_view text) {
    Write(text);
    WriteChar(13);
    WriteChar(10);
}

ScreenCell Console::CellAt(int column, int row) const {
    return OnScreen(column, row) ? Cell(column, row) : kBlank;
}

void Console::PutCell(int column, int row, ScreenCell cell) {
    if (OnScreen(column, row)) {
        Cell(column, row) = cell;
    }
}

void Console::PutCells(int column, int row, const ScreenCell* cells, size_t count) {
    if (!OnScreen(column, row)) {
        return;
    }
    const int left = kScreenColumns - column + 1;  // at least 1: the column is on the screen
    const auto room = static_cast<size_t>(left);
    std::copy_n(cells, std::min(count, room), &Cell(column, row));
}

const ScreenCell* Console::RowCells(int row) const {
    return &Cell(1, std::clamp(row, 1, kScreenRows));
}

std::string Console::RowText(int row) const {
    std::string text(kScreenColumns, ' ');
    if (row >= 1 && row <= kScreenRows) {
        for (int c = 1; c <= kScreenColumns; ++c) {
            text[static_cast<size_t>(c - 1)] = static_cast<char>(Cell(c, row).ch);
        }
    }
    return text;
}

bool Console::KeyPressed() {
    PumpTerminalKeys();
    return !keyQueue_.empty();
}

uint8_t Console::ReadKey() {
    // Like the BIOS key read, this waits for a key, but only when a terminal
    // can deliver one; headless nothing ever comes.
    while (keyQueue_.empty() && terminal_.InputFd() >= 0) {
        PumpTerminalKeys();
        if (keyQueue_.empty()) {
            terminal_.WaitForInput();
        }
    }
    if (keyQueue_.empty()) {
        return 0;
    }
    const uint8_t key = keyQueue_.front();
    keyQueue_.pop_front();
    return key;
}

void Console::PushKeys(std::string_view bytes) {
    keyQueue_.insert(keyQueue_.end(), bytes.begin(), bytes.end());
}

int Console::InputFd() const {
    return terminal_.InputFd();
}

int Console::KeyTimeoutMs() const {
    return terminal_.KeyTimeoutMs();
}

const ScreenFrame& Console::ScreenCells() {
    PutRowsInOrder();
    return model_.cells;
}

void Console::Refresh() {
    if (terminal_.Active()) {
        terminal_.Draw(ScreenCells(), ScreenColumn(), ScreenRow());
    }
}
