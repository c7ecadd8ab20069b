/* The floor that the door's figures are measured against: the least a door
 * can do. It finds the caller's link as the door does (ZEVUR_COM1=fd:N for an
 * inherited descriptor, anything else standard input and output), puts a
 * terminal in raw mode, writes one screen that ends in the menu's prompt,
 * then one screen per key, and ends at Q or at the end of the link.
 *
 *     floor-door [--screen=FILE] [the door's arguments, ignored]
 *
 * With --screen (the flood benchmark) the screen of a key is that file's
 * bytes, the door's own help screen, and only '?' is answered with it. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "door_floor.h"

// The floor is one small C program: its screen is its own state.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
static char screen[65536];
static size_t screenLength;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

/* Answers one key; 0 once the door ends (at Q, or when the link fails). */
static int answer_key(int out, char key, int fromFile) {
    if (key == 'Q' || key == 'q') {
        send_made_screen(out, GOODBYE_BYTES, 0);
        return 0;
    }
    if (fromFile)
        return key != '?' || write_all(out, screen, screenLength) == 0;
    return send_made_screen(out, SCREEN_BYTES, 1) == 0;
}

int main(int argc, char** argv) {
    static const char option[] = "--screen=";
    const char* path = NULL;
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], option, sizeof option - 1) == 0)
            path = argv[i] + sizeof option - 1;
    const int fromFile = path != NULL;
    if (fromFile) {
        int file = open(path, O_RDONLY);
        ssize_t got = file < 0 ? -1 : read(file, screen, sizeof screen);
        if (got <= 0) {
            perror(path);
            return 2;
        }
        screenLength = (size_t)got;
    }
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
        for (ssize_t i = 0; i < n && going; ++i) going = answer_key(out, keys[i], fromFile);
    }
    if (terminal)
        tcsetattr(in, TCSANOW, &saved);
    return 0;
}
