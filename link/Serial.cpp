// Serial lines and terminals through termios.
#include "link/Serial.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "os/FailureText.h"
#include "os/LockHolders.h"

namespace {

// Pairs a rate in bits per second with its termios constant, which need not have the same numeric
// value.
struct SpeedEntry {
    int32_t speed;
    speed_t constant;
};

// The size must match the number of entries. With fewer entries than the size, the rest would be
// zero-filled and speed 0 would be found in the table.
constexpr std::array<SpeedEntry, 30> kSpeeds = {{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

// Changes only the termios structure in memory; the device keeps its speed until the caller passes
// the structure to tcsetattr. Input and output always get the same rate.
bool SetSpeed(termios* settings, int32_t speed) {
    speed_t constant = B0;
    if (!SerialSpeedConstant(speed, &constant)) {
        return false;
    }
    return cfsetispeed(settings, constant) == 0 && cfsetospeed(settings, constant) == 0;
}

// Serial programs lock the device they hold; nothing is changed on a line
// that another one holds. False, with the reason in `failure`, when it is
// held.
bool LockLine(int fd, const std::string& path, std::string* failure) {
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for the holder.
    // The lock belongs to the open file, so it goes when SerialOpen or SerialClose closes the
    // descriptor.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    // Kept before LockHolderOf runs, since the calls made there may overwrite errno.
    const int error = errno;
    const pid_t holder = LockHolderOf(fd);
    *failure = error == EWOULDBLOCK ? (holder > 0 ? "port in use by pid " + std::to_string(holder)
                                                  : "port in use (" + path + " is locked)")
                                    : DescribeFailure("lock", path, error);
    return false;
}

// The line's settings for the door: raw 8-bit bytes both ways, with or
// without hardware flow control.
termios RawSettings(const termios& saved, const SerialOptions& options) {
    // Starts from the settings found at open, so flags not named here keep their values.
    termios settings = saved;
    // With IXON and IXOFF off, the bytes 0x11 and 0x13 are ordinary data rather than flow control;
    // with ICRNL, INLCR and IGNCR off, CR and LF arrive unchanged.
    settings.c_iflag &= ~tcflag_t{IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                  IXOFF | IXANY | INPCK};
    settings.c_oflag &= ~tcflag_t{OPOST};
    settings.c_lflag &= ~tcflag_t{ECHO | ECHONL | ICANON | ISIG | IEXTEN};
    // CSIZE is a field of several bits and must be cleared before CS8 is put in. Without PARENB
    // and CSTOPB the line has no parity and one stop bit.
    settings.c_cflag &= ~tcflag_t{CSIZE | PARENB | CSTOPB | HUPCL};
    // CLOCAL: the kernel ignores DCD; the driver reads it itself.
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    if (options.noFlow) {
        settings.c_cflag &= ~CRTSCTS;
    } else {
        settings.c_cflag |= CRTSCTS;
    }
    // A read is satisfied by a single byte, with no timer. As the descriptor is non-blocking, a
    // read with nothing waiting returns at once all the same.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

// Raises DTR and RTS where the line has modem lines, keeping what they were
// for the close.
void RaiseModemLines(int fd, SerialLine* line) {
    int modem = 0;
    // A device that refuses the query is taken to have no modem lines; SerialClose and
    // SerialCarrierDetect then leave them alone.
    line->hasModemLines = ioctl(fd, TIOCMGET, &modem) == 0;
    line->savedModemLines = modem;
    if (line->hasModemLines) {
        int raise = TIOCM_DTR | TIOCM_RTS;
        // TIOCMBIS sets just the named bits, so other modem outputs are not disturbed.
        ioctl(fd, TIOCMBIS, &raise);
    }
}

}  // namespace

bool SerialSpeedConstant(int32_t speed, speed_t* constant) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.speed == speed) {
            *constant = entry.constant;
            return true;
        }
    }
    return false;
}

bool SerialOpen(const std::string& path, int32_t speed, const SerialOptions& options,
                SerialLine* line, std::string* failure) {
    speed_t unused = B0;
    // Checked before the open, so an unsupported speed never touches the device. The constant
    // itself is looked up again in SetSpeed.
    if (!SerialSpeedConstant(speed, &unused)) {
        *failure = path + ": the line cannot be set to " + std::to_string(speed) + " bps";
        return false;
    }
    // Non-blocking, so the open does not wait for DCD and no write can hang.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY: another program put the line in exclusive mode.
        *failure = errno == EBUSY ? "port in use (" + path + " is held in exclusive mode)"
                                  : DescribeFailure("open", path, errno);
        return false;
    }
    termios saved;
    // Serves two ends: it proves that the path is a terminal device and records the settings that
    // the failure path and SerialClose put back.
    if (tcgetattr(fd, &saved) != 0) {
        *failure = DescribeFailure("open", path, errno) + " (not a serial line)";
        close(fd);
        return false;
    }
    // Comes before TIOCEXCL and any change of settings, so a line locked by another program is
    // left as it was.
    if (!LockLine(fd, path, failure)) {
        close(fd);
        return false;
    }
    // Further opens of the device now fail with EBUSY, except for privileged processes. This also
    // covers programs that do not look at the flock.
    ioctl(fd, TIOCEXCL);
    termios settings = RawSettings(saved, options);
    if (!SetSpeed(&settings, speed) || tcsetattr(fd, TCSANOW, &settings) != 0) {
        *failure = DescribeFailure("set up", path, errno);
        tcsetattr(fd, TCSANOW, &saved);
        ioctl(fd, TIOCNXCL);
        close(fd);
        return false;
    }
    // Done once nothing more can fail, so no error path has to lower DTR and RTS again. `line` is
    // filled in only from here on.
    RaiseModemLines(fd, line);
    line->fd = fd;
    line->saved = saved;
    line->noCarrier = options.noCarrier;
    return true;
}

// Reads the current settings and replaces only the speed, so raw mode and flow control survive.
// `line.saved` is not touched, and SerialClose still returns to the speed found at open.
bool SerialSetSpeed(const SerialLine& line, int32_t speed) {
    termios settings;
    if (line.fd < 0 || tcgetattr(line.fd, &settings) != 0) {
        return false;
    }
    return SetSpeed(&settings, speed) && tcsetattr(line.fd, TCSANOW, &settings) == 0;
}

void SerialClose(SerialLine* line) {
    // Together with setting `fd` to -1 at the end, this makes a second close do nothing.
    if (line->fd < 0) {
        return;
    }
    if (line->hasModemLines) {
        int modem = 0;
        if (ioctl(line->fd, TIOCMGET, &modem) == 0) {
            constexpr int kOutputs = TIOCM_DTR | TIOCM_RTS;
            // TIOCMSET writes the whole set of lines, so the present state is read again and only
            // DTR and RTS are taken from the saved one. If DTR was down and RTS up at open, DTR
            // drops and RTS stays up.
            modem = (modem & ~kOutputs) | (line->savedModemLines & kOutputs);
            ioctl(line->fd, TIOCMSET, &modem);
        }
    }
    // Must precede the close, as the descriptor is needed to put the settings back and to end
    // exclusive mode.
    tcsetattr(line->fd, TCSANOW, &line->saved);
    ioctl(line->fd, TIOCNXCL);
    close(line->fd);
    line->fd = -1;
}

int SerialCarrierDetect(const SerialLine& line) {
    if (!line.hasModemLines || line.noCarrier) {
        return -1;
    }
    int modem = 0;
    if (ioctl(line.fd, TIOCMGET, &modem) != 0) {
        // EIO is what a terminal returns after a hang-up, so it counts as carrier lost. Other
        // errors say nothing about the carrier and give -1.
        return errno == EIO ? 0 : -1;
    }
    return (modem & TIOCM_CAR) != 0 ? 1 : 0;
}

// A closed line or a failed query also gives 0, so 0 does not prove that everything was sent.
size_t SerialOutputQueued(const SerialLine& line) {
    int queued = 0;
    if (line.fd < 0 || ioctl(line.fd, TIOCOUTQ, &queued) != 0 || queued < 0) {
        return 0;
    }
    return static_cast<size_t>(queued);
}

void SerialDropOutput(const SerialLine& line) {
    if (line.fd >= 0) {
        tcflush(line.fd, TCOFLUSH);
    }
}

bool TerminalMakeRaw(int fd, termios* saved) {
    // On success `saved` holds what TerminalRestore needs; it is filled even if applying the raw
    // settings then fails.
    if (!isatty(fd) || tcgetattr(fd, saved) != 0) {
        return false;
    }
    termios settings = *saved;
    settings.c_iflag &= ~tcflag_t{IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON};
    settings.c_lflag &= ~tcflag_t{ECHO | ECHONL | ICANON | ISIG | IEXTEN};
    // The door sends its own CR LF; output processing would turn it into
    // CR CR LF on the caller's screen.
    settings.c_oflag &= ~tcflag_t{OPOST};
    settings.c_cflag &= ~tcflag_t{CSIZE | PARENB};
    settings.c_cflag |= CS8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

void TerminalRestore(int fd, const termios& saved) {
    tcsetattr(fd, TCSANOW, &saved);
}
