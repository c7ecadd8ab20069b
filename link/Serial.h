// Serial lines and terminals through termios: the speed table, opening a
// device as an 8N1 line with DTR and RTS raised and CTS flow control, DCD as
// carrier, and putting back what was found at open. Also the raw mode of a
// terminal on standard input. Used only by the link (link/).
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The termios constant for `speed` bits per second; false when the table
// has no such speed.
bool SerialSpeedConstant(int32_t speed, speed_t* constant);

// What the wiring of a line lacks: no DCD (the carrier counts as present;
// a hang-up is known from EOF, EIO and the signals), no RTS/CTS handshake.
struct SerialOptions {
    bool noCarrier = false;
    bool noFlow = false;
};

struct SerialLine {
    int fd = -1;
    termios saved = {};
    // Devices without modem control lines (a pty standing in for a cable)
    // have no DCD; their carrier is the connection being open.
    bool hasModemLines = false;
    bool noCarrier = false;  // DCD is not wired: never asked
    int savedModemLines = 0;
};

// Opens `path` as a serial line at `speed`, 8N1, DTR and RTS up, CTS flow
// control unless `options.noFlow`. The line is used by this process alone:
// exclusive mode (TIOCEXCL) and a flock() on the device, as other serial
// programs take. False (and nothing changed) when it is no terminal device,
// another program holds it, the speed is not in the table, or it cannot be
// set; `failure` then says why ("open /dev/ttyUSB9: No such file or
// directory", "port in use by pid 123").
bool SerialOpen(const std::string& path, int32_t speed, const SerialOptions& options,
                SerialLine* line, std::string* failure);
bool SerialSetSpeed(const SerialLine& line, int32_t speed);
// Puts back the modem lines and the settings found at open and closes.
void SerialClose(SerialLine* line);
// 1 when DCD is up, 0 when it is down, -1 when the line has no modem lines
// or its DCD is not wired.
int SerialCarrierDetect(const SerialLine& line);
// Bytes written but not yet sent by the device.
size_t SerialOutputQueued(const SerialLine& line);
// Drops what the device has not sent yet, so that closing it does not wait.
void SerialDropOutput(const SerialLine& line);

// Raw input on the terminal `fd`: no echo, no line editing, no signal
// characters, 8 bits. Output processing is left as it was. The previous
// settings go to `saved`. False when `fd` is no terminal.
bool TerminalMakeRaw(int fd, termios* saved);
void TerminalRestore(int fd, const termios& saved);
