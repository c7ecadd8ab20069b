/* The floor of the flood benchmark: the least a program can do to answer a
 * caller's key with a screen. It reads the caller's keys from descriptor 0
 * (a terminal, put in raw mode) or 3 (a socket), and for each '?' writes the
 * screen held in the file it is given, in one write; it ends at end of file
 * or a 'Q'. Built and run by bench/door_bench.py (flood), beside the door.
 *
 *     FloorScreens SCREEN-FILE 0|3
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

static char screen[65536];
static size_t screenLength;

/* Writes all of `data`, waiting for room as the caller reads. */
static int WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n > 0) {
            data += n;
            length -= (size_t)n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, -1);
        } else {
            return -1;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: FloorScreens SCREEN-FILE 0|3\n");
        return 2;
    }
    int file = open(argv[1], O_RDONLY);
    ssize_t got = file < 0 ? -1 : read(file, screen, sizeof screen);
    if (got <= 0) {
        perror(argv[1]);
        return 2;
    }
    screenLength = (size_t)got;
    int in = atoi(argv[2]);
    int out = in == 0 ? 1 : in;
    struct termios raw;
    if (tcgetattr(in, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(in, TCSANOW, &raw);
    }
    char keys[4096];
    for (;;) {
        ssize_t n = read(in, keys, sizeof keys);
        if (n <= 0)
            return 0;
        for (ssize_t i = 0; i < n; ++i) {
            if (keys[i] == 'Q')
                return 0;
            if (keys[i] == '?' && WriteAll(out, screen, screenLength) != 0)
                return 0;
        }
    }
}
