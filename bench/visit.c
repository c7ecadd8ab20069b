/* The durable minimal visit that the door's many-node and record figures are
 * measured against: a small C program doing exactly the file work that a
 * visit which hires a spy must do, and no more. At its start it reads the
 * host files (PLANETS.KR, USERS.KR, ALLIES.DAT, the map GALAXY.KR), the
 * node's game info KR-INFO.<n>, and ZEVUR.DAT in 64 KiB reads into one
 * buffer with a pass over the records, puts a terminal in raw mode and writes the first screen.
 * Then it answers every key with a screen ending in the prompt, as the floor
 * does; at the carriage return that names the spy it takes ZEVUR.LCK,
 * appends one record to ZEVUR.DAT, flushes it and lets the lock go; at Q it
 * replaces KR-INFO.<n> durably (a new file, its flush, the rename, the
 * directory's flush) before the goodbye.
 *
 *     visit-door [--rewrite] /N<n>
 *
 * With --rewrite the start also replaces ZEVUR.DAT durably with the bytes it
 * reads (each read written to ZEVUR.TMP, which is flushed and renamed, then
 * the directory flushed): the least an entry pass that changes records must
 * do. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "door_floor.h"

#define RECORD_BYTES 21
#define CHUNK ((size_t)64 * 1024)

static void fail(const char* what) {
    perror(what);
    exit(2);
}

/* Reads all of a file into `into` (at most `room` bytes); its length. */
static size_t read_file(const char* name, char* into, size_t room, int required) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (!required && errno == ENOENT)
            return 0;
        fail(name);
    }
    size_t have = 0;
    for (;;) {
        size_t ask = room - have < CHUNK ? room - have : CHUNK;
        if (ask == 0)
            break;
        ssize_t got = read(fd, into + have, ask);
        if (got < 0)
            fail(name);
        if (got == 0)
            break;
        have += (size_t)got;
    }
    close(fd);
    return have;
}

static void flush_directory(void) {
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0)
        fail(".");
    close(dir);
}

/* Replaces `name` with `count` bytes through `scratch`, so that a crash
 * leaves the old file or the new one. */
static void replace_file(const char* name, const char* scratch, const char* data, size_t count) {
    int fd = open(scratch, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write_all(fd, data, count) != 0 || fsync(fd) != 0)
        fail(scratch);
    close(fd);
    if (rename(scratch, name) != 0)
        fail(name);
    flush_directory();
}

/* Takes the shared lock, appends one spy of player `owner`, flushes it and
 * lets the lock go. */
static void append_spy(int owner) {
    int lock = open("ZEVUR.LCK", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock whole = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
    if (lock < 0 || fcntl(lock, F_OFD_SETLKW, &whole) != 0)
        fail("ZEVUR.LCK");
    unsigned char record[RECORD_BYTES] = {5, 'V', 'i', 's', 'i', 't'};
    record[13] = (unsigned char)owner;
    record[14] = 1;
    int fd = open("ZEVUR.DAT", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || write_all(fd, (const char*)record, sizeof record) != 0 || fdatasync(fd) != 0)
        fail("ZEVUR.DAT");
    close(fd);
    close(lock);
}

// One small C program: the files it read are its own state.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
static char host[3][32 * 1024];
static char info[64 * 1024];
static size_t infoLength;
static char infoName[32];
static char chunk[CHUNK - CHUNK % RECORD_BYTES];
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

/* Reads ZEVUR.DAT in 64 KiB reads into one buffer, with a pass over each
 * read's records (how many stand on a planet); with `rewrite` each read also
 * goes to ZEVUR.TMP, which then replaces ZEVUR.DAT durably. */
static unsigned pass_over_records(int rewrite) {
    int fd = open("ZEVUR.DAT", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return 0;
        fail("ZEVUR.DAT");
    }
    int out = -1;
    if (rewrite && (out = open("ZEVUR.TMP", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) < 0)
        fail("ZEVUR.TMP");
    unsigned standing = 0;
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0)
            fail("ZEVUR.DAT");
        if (got == 0)
            break;
        for (ssize_t at = 0; at + RECORD_BYTES <= got; at += RECORD_BYTES)
            standing += chunk[at + 17] == 0 && chunk[at + 18] == 0;
        if (out >= 0 && write_all(out, chunk, (size_t)got) != 0)
            fail("ZEVUR.TMP");
    }
    close(fd);
    if (out >= 0) {
        if (fsync(out) != 0)
            fail("ZEVUR.TMP");
        close(out);
        if (rename("ZEVUR.TMP", "ZEVUR.DAT") != 0)
            fail("ZEVUR.DAT");
        flush_directory();
    }
    return standing;
}

/* Reads the files of the start and passes over the records. */
static unsigned read_world(int rewrite) {
    read_file("PLANETS.KR", host[0], sizeof host[0], 1);
    read_file("USERS.KR", host[1], sizeof host[1], 1);
    read_file("ALLIES.DAT", host[2], sizeof host[2], 1);
    read_file("GALAXY.KR", host[2], sizeof host[2], 0);
    infoLength = read_file(infoName, info, sizeof info, 1);
    return pass_over_records(rewrite);
}

int main(int argc, char** argv) {
    int node = 0, rewrite = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--rewrite") == 0)
            rewrite = 1;
        else if (argv[i][0] == '/' && (argv[i][1] == 'N' || argv[i][1] == 'n'))
            node = atoi(argv[i] + 2);
    }
    snprintf(infoName, sizeof infoName, "KR-INFO.%d", node);
    // Kept so that the pass over the records is not optimised away.
    volatile unsigned standing = read_world(rewrite);
    (void)standing;
    int in = 0, out = 1;
    caller_link(&in, &out);
    struct termios saved;
    const int terminal = raw_terminal(in, &saved);
    int going = send_made_screen(out, FIRST_BYTES, 1) == 0;
    char keys[4096];
    while (going) {
        ssize_t n = read(in, keys, sizeof keys);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && going; ++i) {
            if (keys[i] == 'Q' || keys[i] == 'q') {
                char scratch[40];
                snprintf(scratch, sizeof scratch, "%s.TMP", infoName);
                replace_file(infoName, scratch, info, infoLength);
                send_made_screen(out, GOODBYE_BYTES, 0);
                going = 0;
                break;
            }
            if (keys[i] == '\r')
                append_spy(node);
            going = send_made_screen(out, SCREEN_BYTES, 1) == 0;
        }
    }
    if (terminal)
        tcsetattr(in, TCSANOW, &saved);
    return 0;
}
