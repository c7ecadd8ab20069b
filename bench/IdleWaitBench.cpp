// CPU cost of a node idle in the key wait. The wait runs on the real clock
// for the given number of seconds (30 by default): once with a caller on a
// socket who sends nothing until the end, once on the local console alone,
// ended by SIGTERM as the BBS would. Prints CPU time (user + system) and its
// share of one core.
//
//   build/IdleWaitBench [seconds]
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/BenchCaller.h"
#include "call/Call.h"
#include "call/Comm.h"
#include "call/DoorState.h"
#include "call/KeyWait.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "os/Clock.h"
#include "os/ProcessClock.h"
#include "os/Signals.h"
#include "os/SystemClock.h"

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Report(Call& call, const char* what, double cpu, double wall, uint8_t key) {
    std::printf("%-28s wall %6.2f s  cpu %8.4f s  = %.4f %% of one core  (key %d, MustLeave %d)\n",
                what, wall, cpu, 100.0 * cpu / wall, key, call.term.MustLeave ? 1 : 0);
}

// Runs one wait; `end` is called from another thread after `seconds`.
template <typename End>
void Measure(Call& call, const char* what, int seconds, End end) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        end();
    });
    const uint8_t key = WaitForKey(call);
    const double cpu = CpuSeconds() - cpuStart;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    ender.join();
    Report(call, what, cpu, wall, key);
}

}  // namespace

int main(int argc, char** argv) {
    SystemClock clock;
    const ProcessClockScope processClock(clock);
    Call call{clock};
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    if (seconds <= 0 || seconds >= 300) {
        std::fprintf(stderr, "usage: %s [seconds below 300]\n", argv[0]);
        return 2;
    }
    InstallSignalHandlers();

    // A caller on a socket, saying nothing.
    int sv[2];
    if (!OpenBenchCaller(call, sv)) {
        return 1;
    }
    Measure(call, "caller on a socket", seconds, [&] {
        if (write(sv[1], "k", 1) != 1) {
            std::perror("write");
        }
    });
    CommClose(call.comm);
    close(sv[0]);
    close(sv[1]);

    // The local console alone; the BBS ends the node.
    call.term.CarrierCheckOff = true;
    const pthread_t waiter = pthread_self();
    // The door's handler only notes the signal; it goes to the waiting
    // thread so that its wait ends, as a BBS's SIGTERM ends a node's.
    Measure(call, "local console, then SIGTERM", seconds, [&] {
        pthread_kill(waiter, SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
    });
    return 0;
}
