/* The floor that the door's figures are measured against: the least a door
 * can do. It finds the caller's link as the door does (ZEVUR_COM1=fd:N for an
 * inherited descriptor, anything else standard input and output), puts a
 * terminal in raw mode, writes one screen that ends in the menu's prompt,
 * then one screen per key, and ends at Q or at the end of the link. */
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

/* The sizes of the door's own screens: the first prompt, the help screen
 * and the goodbye. */
#define FIRST_BYTES 143
#define SCREEN_BYTES 528
#define GOODBYE_BYTES 85

static char screen[SCREEN_BYTES];

/* Writes `count` bytes of a screen that ends in the prompt "Sire? ". */
static int send_screen(int fd, size_t count, int prompt) {
    static const char tail[] = "Sire? ";
    memset(screen, '.', count);
    if (prompt)
        memcpy(screen + count - (sizeof tail - 1), tail, sizeof tail - 1);
    for (size_t done = 0; done < count;) {
        ssize_t put = write(fd, screen + done, count - done);
        if (put <= 0)
            return -1;
        done += (size_t)put;
    }
    return 0;
}

int main(void) {
    int in = 0, out = 1;
    const char* link = getenv("ZEVUR_COM1");
    if (link != NULL && strncmp(link, "fd:", 3) == 0)
        in = out = atoi(link + 3);
    struct termios saved, raw;
    int terminal = tcgetattr(in, &saved) == 0;
    if (terminal) {
        raw = saved;
        cfmakeraw(&raw);
        tcsetattr(in, TCSANOW, &raw);
    }
    if (send_screen(out, FIRST_BYTES, 1) == 0) {
        char key;
        while (read(in, &key, 1) == 1) {
            if (key == 'Q' || key == 'q') {
                send_screen(out, GOODBYE_BYTES, 0);
                break;
            }
            if (send_screen(out, SCREEN_BYTES, 1) != 0)
                break;
        }
    }
    if (terminal)
        tcsetattr(in, TCSANOW, &saved);
    return 0;
}
