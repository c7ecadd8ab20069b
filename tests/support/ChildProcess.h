// A child process that a test started (by fork or posix_spawn): waited for
// with a deadline through a pidfd, and killed and reaped when the test is
// done with it, so that no test leaves a process behind or hangs on one.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess() {
        Kill();
        if (pidfd_ >= 0)
            close(pidfd_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Takes charge of the child `pid` (none when it is not above 0).
    void Adopt(pid_t pid) {
        pid_ = pid;
        if (pid_ > 0)
            pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }
    pid_t pid() const { return pid_; }
    bool Running() const {
        pollfd p{pidfd_, POLLIN, 0};
        return pidfd_ >= 0 && !done_ && poll(&p, 1, 0) == 0;
    }
    // The child's wait status once it has ended within `ms` (the same
    // again on a later call); none when it did not (it is left running) or
    // there is no child.
    std::optional<int> WaitStatus(int ms) {
        if (status_)
            return status_;
        pollfd p{pidfd_, POLLIN, 0};
        if (pidfd_ < 0 || done_ || poll(&p, 1, ms) != 1)
            return std::nullopt;
        int status = 0;
        waitpid(pid_, &status, 0);
        done_ = true;
        status_ = status;
        return status_;
    }
    // Kills the child if it is still there and reaps it.
    void Kill() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            done_ = true;
        }
    }

  private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool done_ = false;  // reaped
    std::optional<int> status_;
};

// The exit code of a wait status; 128 + the signal's number when a signal
// ended the process.
inline int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In a forked child: runs the program `args[0]` with `args`; the child ends
// with exit code 127 when it cannot be run.
[[noreturn]] inline void ExecOrExit(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}
