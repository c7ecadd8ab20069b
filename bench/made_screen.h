/* What the floor (floor.c) and the durable minimal visit (visit.c) send the
 * caller: screens of the door's own sizes, written whole however slowly the
 * caller reads, so that both cost what the door's output must. */
#ifndef ZEVUR_BENCH_MADE_SCREEN_H
#define ZEVUR_BENCH_MADE_SCREEN_H

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

/* The sizes of the door's own screens: the first prompt, the help screen
 * and the goodbye. */
#define FIRST_BYTES 143
#define SCREEN_BYTES 528
#define GOODBYE_BYTES 85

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

#endif
