/* Starts many programs at once, as the nodes of a busy BBS would, for the
 * many-nodes benchmark: `launch PROGRAM FD...` forks one child per
 * descriptor, node n (from 1) on the n-th, which becomes the child's
 * descriptor 3 before it runs `PROGRAM /N<n>`. Forking from this small
 * program costs little, so the children start within a few milliseconds of
 * each other. Once all have ended it prints one line per node:
 * "node pid start-ns end-ns exit-code", on the monotonic clock. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct child {
    pid_t pid;
    long long start, end;
    int code;
};

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: launch PROGRAM FD...\n");
        return 64;
    }
    int count = argc - 2;
    struct child* children = calloc((size_t)count, sizeof *children);
    if (children == NULL)
        return 1;
    for (int i = 0; i < count; ++i) {
        int fd = atoi(argv[i + 2]);
        children[i].start = now_ns();
        pid_t pid = fork();
        if (pid < 0) {
            perror("fork");
            free(children);
            return 1;
        }
        if (pid == 0) {
            char node[16];
            snprintf(node, sizeof node, "/N%d", i + 1);
            if (dup2(fd, 3) < 0)
                _exit(127);
            close_range(4, ~0U, 0);
            execl(argv[1], argv[1], node, (char*)NULL);
            _exit(127);
        }
        children[i].pid = pid;
    }
    for (int i = 2; i < argc; ++i) close(atoi(argv[i]));
    for (int left = count; left > 0; --left) {
        int status = 0;
        pid_t pid = wait(&status);
        if (pid < 0)
            break;
        long long end = now_ns();
        for (int i = 0; i < count; ++i) {
            if (children[i].pid == pid) {
                children[i].end = end;
                children[i].code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        printf("%d %d %lld %lld %d\n", i + 1, (int)children[i].pid, children[i].start,
               children[i].end, children[i].code);
    }
    free(children);
    return 0;
}
