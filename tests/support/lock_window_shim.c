/* A library preloaded into the built door by the tests of the shared lock on
 * a cluster file system. It makes the game directory look like NFS to the
 * door (statfs), so that the door fences its lock as on a cluster, and it
 * widens one window of the lock as a host cut off from the network would:
 * at the chosen point it drops the door's lock on the door's own
 * descriptor (as servers that gave up on the host do), tells the test, and
 * waits until the test says go (meanwhile another node takes the lock,
 * writes and lets go).
 *
 *   LOCK_WINDOW_AT=grant   just after the door's first grant of the lock
 *                          (its first read of ZEVUR.LCK while it holds it)
 *   LOCK_WINDOW_AT=record  just before the door appends its holder record
 *   LOCK_WINDOW_DIR=<dir>  holds the fifos PAUSED (the shim writes a byte)
 *                          and GO (the shim reads a byte)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statfs.h>
#include <unistd.h>

#define NFS_MAGIC 0x6969
#define SELF_FD "/proc/self/fd/"

/* Once per process: the window is widened at its first passage only.
 * NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables) */
static int passed;
/* The reads of the lock file so far (the first is the one before the first
 * try, the second the one just after the grant).
 * NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables) */
static int reads;

/* The next definition of `name` (the C library's), as a function pointer:
 * copied, since ISO C has no conversion of dlsym's object pointer. */
#define NEXT(name, pointer)                       \
    do {                                          \
        void* found = dlsym(RTLD_NEXT, name);     \
        memcpy(&(pointer), &found, sizeof found); \
    } while (0)

static int RealOpen(const char* path, int flags, mode_t mode) {
    int (*real)(const char*, int, ...) = NULL;
    NEXT("open", real);
    return real(path, flags, mode);
}

static void Say(const char* fifo, char byte, int reading) {
    const char* dir = getenv("LOCK_WINDOW_DIR");
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir != NULL ? dir : ".", fifo);
    int fd = RealOpen(path, reading ? O_RDONLY : O_WRONLY, 0);
    if (fd < 0)
        _exit(121);
    if ((reading ? read(fd, &byte, 1) : write(fd, &byte, 1)) != 1)
        _exit(122);
    close(fd);
}

static void Widen(const char* path, int flags) {
    const char* at = getenv("LOCK_WINDOW_AT");
    if (at == NULL || passed || strncmp(path, SELF_FD, strlen(SELF_FD)) != 0)
        return;
    int here = 0;
    if (strcmp(at, "record") == 0)
        here = (flags & O_APPEND) != 0;
    else if (strcmp(at, "grant") == 0 && (flags & O_ACCMODE) == O_RDONLY)
        here = ++reads == 2;
    if (!here)
        return;
    passed = 1;
    struct flock unlock;
    memset(&unlock, 0, sizeof unlock);
    unlock.l_type = F_UNLCK;
    unlock.l_whence = SEEK_SET;
    if (fcntl(atoi(path + strlen(SELF_FD)), F_OFD_SETLK, &unlock) != 0)
        _exit(123);
    Say("PAUSED", 'p', 0);
    Say("GO", 'g', 1);
}

static mode_t ModeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Widen(path, flags);
    return RealOpen(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Widen(path, flags);
    return RealOpen(path, flags, mode);
}

static void LikeNfs(int result, struct statfs* buf) {
    if (result == 0)
        buf->f_type = NFS_MAGIC;
}

int statfs(const char* path, struct statfs* buf) {
    int (*real)(const char*, struct statfs*) = NULL;
    NEXT("statfs", real);
    const int result = real(path, buf);
    LikeNfs(result, buf);
    return result;
}

int statfs64(const char* path, struct statfs64* buf) {
    int (*real)(const char*, struct statfs64*) = NULL;
    NEXT("statfs64", real);
    const int result = real(path, buf);
    if (result == 0)
        buf->f_type = NFS_MAGIC;
    return result;
}
