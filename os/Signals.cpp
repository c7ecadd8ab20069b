// Hang-up signals. SIGHUP and SIGTERM only set a flag; they are installed
// without SA_RESTART so that a poll() or a blocked write returns at once and
// the loop around it sees the loss of carrier. SIGPIPE is ignored so that a
// write to a closed connection fails with EPIPE instead of killing the node,
// and SIGXFSZ so that a write past the file size limit fails with EFBIG.
#include "os/Signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "os/EndReason.h"

namespace {

// Process-wide: written by the signal handler, which has nothing else to
// reach; the signal that set it ends the process's one call.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t hangupFlag = 0;
// Process-wide: the handler writes to it, and every wait of the process polls it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
int wakePipe[2] = {-1, -1};

void OnHangup(int signal) {
    hangupFlag = signal;
    if (wakePipe[1] >= 0) {
        const int saved = errno;
        const char b = 1;
        (void)!write(wakePipe[1], &b, 1);  // a full pipe is readable already
        errno = saved;
    }
}

}  // namespace

void InstallSignalHandlers() {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        wakePipe[0] = wakePipe[1] = -1;  // the waits still end: poll returns EINTR
    }
    struct sigaction action = {};
    action.sa_handler = OnHangup;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    // A write past the file size limit then fails with EFBIG, a run-time
    // error that leaves the file as it was, instead of killing the node.
    sigaction(SIGXFSZ, &ignore, nullptr);
}

bool HangupSignalled() {
    if (hangupFlag == 0)
        return false;
    // Read in the main flow, so the call log learns here why the call ends.
    CallLogNoteEnd(hangupFlag == SIGTERM ? "ended by the BBS (SIGTERM)" : "hang-up (SIGHUP)");
    return true;
}

int HangupWakeFd() {
    return wakePipe[0];
}

void DrainHangupWake() {
    if (wakePipe[0] < 0)
        return;
    char buffer[64];
    while (read(wakePipe[0], buffer, sizeof buffer) > 0) {
    }
}
