/* What the floor (floor.c) and the durable minimal visit (visit.c) do as the
 * door does: find the caller's link, put a terminal in raw mode, and send
 * screens of the door's own sizes, written whole however slowly the caller
 * reads, so that both cost what the door's link and output must. */
#ifndef ZEVUR_BENCH_DOOR_FLOOR_H
#define ZEVUR_BENCH_DOOR_FLOOR_H

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

/* The sizes of the door's own screens: the first prompt, the help screen
 * and the goodbye. */
#define FIRST_BYTES 143
#define SCREEN_BYTES 528
#define GOODBYE_BYTES 85

/* The caller's link as the door finds it: ZEVUR_COM1=fd:N for an inherited
 * descriptor, anything else standard input and output (`in` and `out` as
 * given). */
static void caller_link(int* in, int* out) {
    const char* link = getenv("ZEVUR_COM1");
    if (link != NULL && strncmp(link, "fd:", 3) == 0)
        *in = *out = atoi(link + 3);
}

/* Puts `fd` in raw mode when it is a terminal, its modes kept in `saved`;
 * whether it is one (and `saved` is to be put back at the end). */
static int raw_terminal(int fd, struct termios* saved) {
    if (tcgetattr(fd, saved) != 0)
        return 0;
    struct termios raw = *saved;
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    return 1;
}

/* Writes all of `count` bytes, waiting for room as the caller reads. */
static int write_all(int fd, const char* data, size_t count) {
    while (count > 0) {
        ssize_t put = write(fd, data, count);
        if (put > 0) {
            data += put;
            count -= (size_t)put;
        } else if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, -1);
        } else {
            return -1;
        }
    }
    return 0;
}

/* Writes `count` bytes of a made-up screen that ends in the prompt "Sire? ". */
static int send_made_screen(int fd, size_t count, int prompt) {
    static const char tail[] = "Sire? ";
    static char made[SCREEN_BYTES];
    memset(made, '.', count);
    if (prompt)
        memcpy(made + count - (sizeof tail - 1), tail, sizeof tail - 1);
    return write_all(fd, made, count);
}

#endif /* ZEVUR_BENCH_DOOR_FLOOR_H */
