// The bounded wait for an exclusive lock: a node that is stopped or stuck
// while it holds a lock must not hold every other node for ever, deaf to its
// caller's hang-up.
//
// The blocking lock call has no timeout of its own, so a timer of this
// thread interrupts it a few times a second; after each interruption the
// wait looks at the hang-up flag and the deadline. The timer repeats because
// a signal that lands just before the call would otherwise be lost.
// On a file system not known to be local the wait tries again and again
// instead (RetryUntil), since a cluster's FUSE client may not survive its
// blocking requests being interrupted; there each try may be fenced
// (LockTryFence): a look at the file just before it, and a grant kept only
// when the file is still as that look found it.
#include "os/LockWait.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "os/ErrorNumbers.h"
#include "os/ProcessClock.h"
#include "os/SharedLockChecks.h"
#include "os/Signals.h"

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace {

constexpr long kTickMs = 200;  // how often a blocked wait looks around
// A clock may have the tick come sooner in real time while it still counts
// as kTickMs of its own (Clock::RealTickMs): a test's fake clock sees the
// same looks without sitting through them.

// Process-wide: set once by the comm driver (it holds the call's port),
// asked by the lock waits of every file operation, which have no call to
// hand.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
LockWaitHangupProbe hangupProbe;

bool HungUp() {
    return HangupSignalled() || (hangupProbe && hangupProbe());
}

enum class LockKind { Record, Whole };

// One attempt, blocking or not: 0, or -1 with errno (EAGAIN/EWOULDBLOCK or
// EACCES when busy, EINTR when interrupted).
int LockOnce(int fd, LockKind kind, bool wait) {
    if (kind == LockKind::Whole)
        return flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file
    return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
}

void Unlock(int fd, LockKind kind) {
    if (kind == LockKind::Whole) {
        flock(fd, LOCK_UN);
        return;
    }
    struct flock lock = {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    fcntl(fd, F_OFD_SETLK, &lock);
}

// One try without waiting, judged by `fence` when there is one: 0 when the
// lock is held and kept, -1 with errno (EAGAIN for a grant given back).
int TryOnce(int fd, LockKind kind, const LockTryFence* fence) {
    if (fence != nullptr && fence->beforeTry)
        fence->beforeTry();
    if (LockOnce(fd, kind, false) != 0)
        return -1;
    if (fence == nullptr || !fence->keep || fence->keep())
        return 0;
    Unlock(fd, kind);
    errno = EAGAIN;
    return -1;
}

bool Busy(int code) {
    return code == EAGAIN || code == EWOULDBLOCK || code == EACCES;
}

void OnTick(int) {}

// The timer and its signal, every `periodMs`, for the length of one blocked
// wait.
class WaitTicker {
  public:
    explicit WaitTicker(long periodMs) {
        struct sigaction action = {};
        action.sa_handler = OnTick;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the lock call must return
        sigaction(SIGALRM, &action, &previous_);
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        sigaddset(&alarm, SIGHUP);
        sigaddset(&alarm, SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &alarm, &mask_);
        struct sigevent event = {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGALRM;
        event.sigev_notify_thread_id = static_cast<pid_t>(syscall(SYS_gettid));
        if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0)
            return;
        armed_ = true;
        struct itimerspec every = {};
        every.it_value.tv_nsec = periodMs * 1000000L;
        every.it_interval = every.it_value;
        timer_settime(timer_, 0, &every, nullptr);
    }
    ~WaitTicker() {
        if (armed_)
            timer_delete(timer_);
        pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
        sigaction(SIGALRM, &previous_, nullptr);
    }
    WaitTicker(const WaitTicker&) = delete;
    WaitTicker& operator=(const WaitTicker&) = delete;

    bool armed() const { return armed_; }

  private:
    struct sigaction previous_ = {};
    sigset_t mask_;
    timer_t timer_{};
    bool armed_ = false;
};

// The wait on a file system not known to be local: no blocking request at
// all, a try every kRetryMs instead. GlusterFS's FUSE client, its blocking
// lock requests interrupted by the ticker above while many nodes wait,
// stopped answering every lock request of its host for good (27 nodes on
// three hosts, within a minute); with tries it went on.
constexpr long kRetryMs = 10;

int RetryUntil(int fd, LockKind kind, int64_t deadline, const LockTryFence* fence) {
    // The hang-up signals may be held back outside the waits; here they
    // must reach their handlers, as in the ticker's wait.
    sigset_t hangups;
    sigset_t previous;
    sigemptyset(&hangups);
    sigaddset(&hangups, SIGHUP);
    sigaddset(&hangups, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &hangups, &previous);
    struct Restore {
        sigset_t mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};
    for (;;) {
        if (HungUp())
            throw LockWaitEnded{};
        if (ProcessClock().MonotonicMs() >= deadline)
            return kErrorLockTimeout;
        // A hang-up signal ends the pause at once (EINTR) and is seen above.
        const timespec pause = {0, kRetryMs * 1000000L};
        nanosleep(&pause, nullptr);
        ProcessClock().WaitedOutsideMs(static_cast<int>(kRetryMs));
        if (TryOnce(fd, kind, fence) == 0)
            return 0;
        if (!Busy(errno) && errno != EINTR)
            return errno != 0 ? errno : EIO;
    }
}

// The wait on a local file system: blocking requests, each cut short by the
// ticker so that the deadline and a hang-up are seen.
int WaitWithTicker(int fd, LockKind kind, int64_t deadline) {
    WaitTicker ticker(ProcessClock().RealTickMs(kTickMs));
    if (!ticker.armed())
        return errno != 0 ? errno : EAGAIN;
    for (bool first = true;; first = false) {
        if (!first)
            ProcessClock().WaitedOutsideMs(static_cast<int>(kTickMs));  // a tick has passed
        if (HungUp())
            throw LockWaitEnded{};
        if (ProcessClock().MonotonicMs() >= deadline)
            return kErrorLockTimeout;
        if (LockOnce(fd, kind, true) == 0)
            return 0;
        if (errno != EINTR)
            return errno != 0 ? errno : EIO;
    }
}

}  // namespace

int LockOpenFile(int fd, long waitMs, const LockTryFence* fence) {
    LockKind kind = LockKind::Record;
    int rc = TryOnce(fd, kind, fence);
    if (rc != 0 && errno == EINVAL) {
        // A file system without record locks: flock() also belongs to the
        // open file description.
        kind = LockKind::Whole;
        rc = TryOnce(fd, kind, fence);
    }
    if (rc == 0)
        return 0;
    if (!Busy(errno) && errno != EINTR)
        return errno != 0 ? errno : EIO;
    if (waitMs <= 0)
        return kErrorLockTimeout;  // busy, and no wait was asked for

    // On the process clock's monotonic reading: setting the system clock or a
    // change of daylight saving time never ends the wait early or late.
    const int64_t deadline = ProcessClock().MonotonicMs() + waitMs;
    if (SharedLockChecksOn() || fence != nullptr)
        return RetryUntil(fd, kind, deadline, fence);
    return WaitWithTicker(fd, kind, deadline);
}

void SetLockWaitHangupProbe(LockWaitHangupProbe probe) {
    hangupProbe = std::move(probe);
}
