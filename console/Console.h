// The local console: a model of the PC text screen (80 x 25 cells of
// character and attribute, a cursor, a text window, the current attribute, a
// bell) and a keyboard queue that delivers an extended key as 0 followed by
// its PC scan code. The model is drawn on a terminal when there is one
// (ZEVUR_CONSOLE, else standard output when it is a terminal and no
// ZEVUR_COM<n> is "stdio"); headless it is kept just the same.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/ScreenCell.h"

// The local console's colour attribute: every character written takes it.
// Written by the output path, the start-up report, the status bar, the chat.
extern uint8_t CurrentAttribute;

// Start-up: chooses the terminal and clears the model.
void ConsoleInit();
// What the console's terminal could not do, for the call log; "" when all
// is well or there is no terminal.
const std::string& ConsoleNote();
// Descriptor of the terminal the console is drawn on; -1 when headless.
int ConsoleDisplayFd();
// Puts the terminal back as it was; safe to call more than once. The program
// entry calls it last, after the end-of-program chain and the run-time error
// line, so that both are still drawn; a signal that ends the program
// unwinds to the entry too. With
// ZEVUR_SCREEN_DUMP set, first writes the model's 25 rows (raw bytes, each
// row cut of trailing blanks, LF after each) to that file.
void ConsoleShutdown();
// Headless, blank model (blanks in attribute 7), window the whole screen,
// cursor 1,1, CurrentAttribute 7, no keys, bell count 0.
void ConsoleResetForTests();

// Text window in screen coordinates (1-based, inclusive). Homes the cursor.
void ConsoleSetWindow(int left, int top, int right, int bottom);
int ConsoleWindowLeft();
int ConsoleWindowTop();
int ConsoleWindowRight();
int ConsoleWindowBottom();

// Cursor, 1-based, relative to the window.
int ConsoleCursorColumn();
int ConsoleCursorRow();
void ConsoleGotoXY(int column, int row);

void ConsoleClearWindow();  // blanks in CurrentAttribute, cursor to 1,1
void ConsoleClearToEol();   // from the cursor to the window's right edge

// Writes one byte as a text console does: 13 to the window's first column;
// 10 to the next row, scrolling the window at its bottom; 7 rings the bell;
// 8 one column left, not past the window's edge, without erasing; any other
// byte is shown in CurrentAttribute and advances the cursor, going on at the
// next row after the window's last column.
void ConsoleWriteChar(uint8_t c);
void ConsoleWrite(std::string_view text);
// The same for characters that are none of 13, 10, 7 and 8: the cells of
// a row are written in one piece.
void ConsoleWritePlain(std::string_view text);
void ConsoleWriteLn(std::string_view text);  // the text, then 13 and 10

// Cells by absolute screen position, 1-based (reading back the screen).
ScreenCell ConsoleCellAt(int column, int row);
void ConsolePutCell(int column, int row, ScreenCell cell);
// `count` cells from `column` on along row `row`; those past the row's end
// are left out.
void ConsolePutCells(int column, int row, const ScreenCell* cells, size_t count);
// Row `row` of the screen as its characters, 80 bytes (tests, capture).
std::string ConsoleRowText(int row);

int ConsoleBellCount();

// Keyboard. Bytes decoded from the terminal join the queue whenever the
// console is asked about keys; an extended key is the two bytes 0, code.
bool ConsoleKeyPressed();
uint8_t ConsoleReadKey();                      // next byte; the caller asks ConsoleKeyPressed first
void ConsolePushKeys(std::string_view bytes);  // into the queue, behind what is there
// Descriptor to poll for local keys; -1 when headless.
int ConsoleInputFd();
// Milliseconds until a pending lone Esc from the terminal settles into a
// key; -1 when none is pending.
int ConsoleKeyTimeoutMs();

// Draws the changed cells and the cursor on the terminal (nothing headless).
// Called before every wait for input and at the end.
void ConsoleRefresh();
// The whole screen as it stands, and the cursor's column and row on it
// (1-based, whatever the window), for the other renderers of the model.
const ScreenFrame& ConsoleScreenCells();
int ConsoleScreenColumn();
int ConsoleScreenRow();
// Keys waiting in the queue. While it holds kConsoleKeyQueueLimit or more,
// the monitors' keys are left in their sockets, so that a monitor that
// floods keys into a call that takes none grows nothing and wakes nothing.
size_t ConsoleKeysQueued();
inline constexpr size_t kConsoleKeyQueueLimit = 4096;
