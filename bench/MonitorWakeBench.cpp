// Wake-ups of an idle node, without and with a monitor attached. The door's
// key wait (the menu's, with its minute clock) runs on the real clock for
// the given number of seconds (130 by default, under the inactivity limit)
// with a caller on a socket who sends nothing until the end; the node offers
// its console on a monitor socket in a temporary directory. Once nobody
// watches; once a monitor (in its own thread, reading everything) is
// attached. A wake-up is a voluntary context switch of the waiting thread:
// each sleep in poll() that ends is one. Prints wake-ups, wake-ups per
// minute, CPU time, and what the monitor was sent while the node was idle.
//
//   build/MonitorWakeBench [seconds]
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/BenchCaller.h"
#include "call/Call.h"
#include "call/Comm.h"
#include "call/DoorState.h"
#include "call/KeyInput.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "monitor/MonitorProtocol.h"
#include "monitor/MonitorServer.h"
#include "monitor/SysopView.h"
#include "os/ProcessClock.h"
#include "os/Signals.h"
#include "os/SystemClock.h"

namespace {

struct ThreadUsage {
    long wakeUps;
    double cpu;
};

ThreadUsage Usage() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return {u.ru_nvcsw, static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                            static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6};
}

// A monitor that attaches and reads everything, counting what it is sent.
struct BenchMonitor {
    int fd = -1;
    std::atomic<long> messages{0};
    std::atomic<long> bytes{0};
    std::atomic<bool> framed{false};
    std::thread reader;

    bool Start(const std::string& path) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            std::perror("connect");
            return false;
        }
        const std::string attach = EncodeMonitorAttach(false);
        if (send(fd, attach.data(), attach.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(attach.size())) {
            return false;
        }
        reader = std::thread([this] {
            MonitorReader r;
            char buffer[8192];
            for (;;) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    return;
                }
                bytes += n;
                r.Feed(std::string_view(buffer, static_cast<size_t>(n)));
                MonitorMessage m;
                while (r.Next(m) == MonitorReader::Status::Message) {
                    ++messages;
                    if (m.type == MonitorType::Frame) {
                        framed = true;
                    }
                }
            }
        });
        return true;
    }
    void Stop() {
        shutdown(fd, SHUT_RDWR);
        reader.join();
        close(fd);
    }
};

// One idle key wait of `seconds`, ended by a key from the caller.
ThreadUsage IdleWait(Call& call, int callerFd, int seconds) {
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        if (write(callerFd, "k", 1) != 1) {
            std::perror("write");
        }
    });
    const ThreadUsage before = Usage();
    DoorGetKey(call, "k");
    const ThreadUsage after = Usage();
    ender.join();
    return {after.wakeUps - before.wakeUps, after.cpu - before.cpu};
}

void Report(const char* what, int seconds, const ThreadUsage& u, const char* extra) {
    std::printf(
        "%-34s %4d s  wake-ups %3ld (%.2f per minute, the key at the end included)  "
        "cpu %.4f s%s\n",
        what, seconds, u.wakeUps, 60.0 * static_cast<double>(u.wakeUps) / seconds, u.cpu, extra);
}

}  // namespace

int main(int argc, char** argv) {
    SystemClock clock;
    const ProcessClockScope processClock(clock);
    Call call{clock};
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 130;
    if (seconds <= 0 || seconds >= 200) {
        std::fprintf(stderr, "usage: %s [seconds below 200]\n", argv[0]);
        return 2;
    }
    InstallSignalHandlers();
    std::string dir = (std::filesystem::temp_directory_path() / "zevur-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) {
        std::perror("temporary directory");
        return 1;
    }

    int sv[2];
    if (!OpenBenchCaller(call, sv)) {
        return 1;
    }
    call.door.StatusPages[1] = "Monitor wake-up bench";
    MonitorCallInfo info;
    info.node = 1;
    info.caller = "Bench Caller";
    info.link = "fd:3";
    info.socketDir = dir + "/monitors";
    if (const std::string why = call.monitors.Start(info); !why.empty()) {
        std::fprintf(stderr, "no monitor socket: %s\n", why.c_str());
        return 1;
    }
    const std::string path = call.monitors.Path();

    Report("listening, no monitor", seconds, IdleWait(call, sv[1], seconds), "");

    BenchMonitor monitor;
    if (!monitor.Start(path)) {
        return 1;
    }
    // Let the door take the monitor in and send its first frame.
    while (!monitor.framed) {
        IdleWait(call, sv[1], 1);
    }
    const long messagesBefore = monitor.messages;
    const long bytesBefore = monitor.bytes;
    const ThreadUsage watched = IdleWait(call, sv[1], seconds);
    char extra[160];
    std::snprintf(extra, sizeof extra, "  (the monitor was sent %ld messages, %ld bytes)",
                  monitor.messages - messagesBefore, monitor.bytes - bytesBefore);
    Report("one monitor attached, node idle", seconds, watched, extra);

    monitor.Stop();
    CommClose(call.comm);
    SysopViewShutdown(call.console, call.monitors);
    close(sv[1]);
    std::filesystem::remove_all(dir);
    return 0;
}
