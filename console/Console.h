// The local console: a model of the PC text screen (80 x 25 cells of
// character and attribute, a cursor, a text window, the current attribute, a
// bell) and a keyboard queue that delivers an extended key as 0 followed by
// its PC scan code. The model is drawn on a terminal when there is one
// (ZEVUR_CONSOLE, else standard output when it is a terminal and no
// ZEVUR_COM<n> is "stdio"); headless it is kept just the same.
//
// What keeping it costs for every byte is the cursor's row: a character is
// written to the cells of that row and nowhere else. A scroll moves no cells
// but turns a table of the rows' places (the new bottom row is blanked), and
// the cells are put in screen order only when something reads the whole
// screen: the terminal's or a monitor's drawing. A headless call that nobody
// watches therefore never pays for the rows it scrolls away, and a monitor
// that attaches to it late, or the screen dump at the end, gets the screen
// whole and exact, as if it had been drawn all along: the sysop who looks in
// on a call sees what the caller has in front of him (the menu he answers,
// the report he reads, the status bar), not a blank screen filling up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "console/ConsoleTerminal.h"
#include "console/ScreenCell.h"

// Keys waiting in the queue. While it holds kConsoleKeyQueueLimit or more,
// the monitors' keys are left in their sockets, so that a monitor that
// floods keys into a call that takes none grows nothing and wakes nothing.
inline constexpr size_t kConsoleKeyQueueLimit = 4096;

// One console. A console built fresh is headless: blank model (blanks in
// attribute 7), window the whole screen, cursor 1,1, attribute 7, no keys,
// bell count 0. It is moved, never copied: it may hold a terminal.
//
// A terminal left open is put back at the console's end, as Shutdown does:
// when the console is destroyed and when another is moved over it. exit()
// destroys only objects of static storage, so a console that a path may
// leave through exit() has static storage. The console's end is no handler
// of the end-of-program chain: the chain runs before the end's error lines,
// which must still be drawn.
class Console {
  public:
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    Console(Console&& other) noexcept;
    Console& operator=(Console&& other) noexcept;

    // The colour attribute that every character written takes. A plain
    // byte, every value of which is an attribute: the output path, the
    // start-up report, the status bar and the chat set it, save it and put
    // it back, so it is a member of its own rather than behind accessors.
    uint8_t attribute = 7;
    // The text screen is read back from the colour memory (true) or the
    // monochrome memory (false); on this console the model stands for the
    // colour memory. Decided at start-up by DetectDisplayAdapter.
    bool colorScreen = false;

    // Start-up: chooses the terminal (see ConsoleTerminal::Start) and clears
    // the model. `screenDump`: ZEVUR_SCREEN_DUMP's value (null when unset),
    // where the end writes the model's rows.
    void Init(const char* consoleSetting, bool comIsStdio, const char* screenDump);
    // What the console's terminal could not do, for the call log; "" when
    // all is well or there is no terminal.
    std::string Note() const;
    // Descriptor of the terminal the console is drawn on; -1 when headless.
    int DisplayFd() const;
    // Puts the terminal back as it was; safe to call more than once. The
    // program entry calls it last, after the end-of-program chain and the
    // run-time error line, so that both are still drawn; a signal that ends
    // the program unwinds to the entry too. With a screen dump named at
    // Init, first writes the model's 25 rows (raw bytes, each row cut of
    // trailing blanks, LF after each) to that file.
    void Shutdown();

    // Text window in screen coordinates (1-based, inclusive). Homes the cursor.
    void SetWindow(int left, int top, int right, int bottom);
    int WindowLeft() const { return model_.left; }
    int WindowTop() const { return model_.top; }
    int WindowRight() const { return model_.right; }
    int WindowBottom() const { return model_.bottom; }

    // Cursor, 1-based, relative to the window.
    int CursorColumn() const { return model_.column; }
    int CursorRow() const { return model_.row; }
    void GotoXY(int column, int row);

    void ClearWindow();  // blanks in the attribute, cursor to 1,1
    void ClearToEol();   // from the cursor to the window's right edge

    // Writes one byte as a text console does: 13 to the window's first
    // column; 10 to the next row, scrolling the window at its bottom; 7
    // rings the bell; 8 one column left, not past the window's edge, without
    // erasing; any other byte is shown in the attribute and advances the
    // cursor, going on at the next row after the window's last column.
    void WriteChar(uint8_t c);
    void Write(std::string_view text);
    // The same for characters that are none of 13, 10, 7 and 8: the cells
    // of a row are written in one piece.
    void WritePlain(std::string_view text);
    void WriteLn(std::string_view text);  // the text, then 13 and 10

    // Cells by absolute screen position, 1-based (reading back the screen).
    ScreenCell CellAt(int column, int row) const;
    void PutCell(int column, int row, ScreenCell cell);
    // `count` cells from `column` on along row `row`; those past the row's
    // end are left out.
    void PutCells(int column, int row, const ScreenCell* cells, size_t count);
    // Row `row` of the screen as its characters, 80 bytes (tests, capture).
    std::string RowText(int row) const;
    // The 80 cells of screen row `row` (1 to kScreenRows), left to right;
    // valid until the next change of the console.
    const ScreenCell* RowCells(int row) const;

    int BellCount() const { return model_.bells; }

    // Keyboard. Bytes decoded from the terminal join the queue whenever the
    // console is asked about keys; an extended key is the two bytes 0, code.
    bool KeyPressed();
    uint8_t ReadKey();                      // next byte; the caller asks KeyPressed first
    void PushKeys(std::string_view bytes);  // into the queue, behind what is there
    // Descriptor to poll for local keys; -1 when headless.
    int InputFd() const;
    // Milliseconds until a pending lone Esc from the terminal settles into a
    // key; -1 when none is pending.
    int KeyTimeoutMs() const;
    // Keys waiting in the queue (see kConsoleKeyQueueLimit).
    size_t KeysQueued() const { return keyQueue_.size(); }

    // Draws the changed cells and the cursor on the terminal (nothing
    // headless). Called before every wait for input and at the end.
    void Refresh();
    // The whole screen as it stands, and the cursor's column and row on it
    // (1-based, whatever the window), for the other renderers of the model.
    // Puts the rows in screen order first when scrolls have turned them
    // (about 4 KB copied): ask only when the frame is to be drawn.
    const ScreenFrame& ScreenCells();
    int ScreenColumn() const { return model_.left + model_.column - 1; }
    int ScreenRow() const { return model_.top + model_.row - 1; }

  private:
    struct Model {
        // The cells, row by row; row r of the screen (1-based) is stored at
        // place rowAt[r - 1], which scrolls turn instead of moving cells.
        ScreenFrame cells;
        std::array<uint8_t, kScreenRows> rowAt;
        bool inOrder = true;  // rowAt[r] == r for every row
        int left = 1, top = 1, right = kScreenColumns, bottom = kScreenRows;
        int column = 1, row = 1;  // relative to the window
        int bells = 0;
    };

    ScreenCell& Cell(int column, int row);
    const ScreenCell& Cell(int column, int row) const;
    int WindowWidth() const { return model_.right - model_.left + 1; }
    int WindowHeight() const { return model_.bottom - model_.top + 1; }
    void FillRow(int row, int fromColumn, int toColumn, ScreenCell cell);
    void ScrollWindowUp();
    void LineFeed();
    void ResetModel();
    void PutRowsInOrder();
    void PumpTerminalKeys();
    void WriteScreenDump(const char* path) const;
    // Shutdown, when a terminal is still open (the end of this console).
    void EndTerminal();

    Model model_;
    std::deque<uint8_t> keyQueue_;
    // Where Shutdown writes the model's rows (ZEVUR_SCREEN_DUMP), "" for
    // nowhere: set by Init.
    std::string screenDumpPath_;
    ConsoleTerminal terminal_;
};
