// Another process that holds something (a lock on a file, a lock file) until
// the test kills it, for the tests of what a second program finds: the
// holder's pid, a refusal, and what is left when the holder is gone.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

inline constexpr int kHolderAnswerMs = 30000;

// Waits up to `ms` for a byte on `fd` (what another process says); the
// byte, or 0 when none came.
inline char ByteWithin(int fd, int ms) {
    pollfd p = {fd, POLLIN, 0};
    char c = 0;
    if (poll(&p, 1, ms) != 1 || read(fd, &c, 1) != 1)
        return 0;
    return c;
}

class HolderProcess {
  public:
    // Forks a child that runs `take` and, whatever it got, stays until it is
    // killed; what `take` holds (an open descriptor, a lock) stays with it.
    explicit HolderProcess(const std::function<bool()>& take) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            const char ok = take() ? 'y' : 'n';
            ssize_t put = write(ready[1], &ok, 1);
            static_cast<void>(put);
            for (;;) pause();
        }
        close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        char ok = 0;
        took_ = pid_ > 0 && poll(&p, 1, kHolderAnswerMs) == 1 && read(ready[0], &ok, 1) == 1 &&
                ok == 'y';
        close(ready[0]);
    }
    ~HolderProcess() { Kill(); }
    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;

    // Whether the child says `take` succeeded.
    bool took() const { return took_; }
    pid_t pid() const { return pid_; }
    // Ends the holder and waits until it is gone, so that the kernel has let
    // go of what it held.
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    bool took_ = false;
};
