// Cost of sending a screenful of colour-coded text to a caller on a socket:
// 25 rows of 80 characters with a colour change every 8 characters, written
// with DoorWriteLn and handed to the OS at the end, as before a key wait.
// Prints the bytes sent and the wall time per screenful. With --syscalls it
// runs itself under strace and prints how many write and poll system calls
// one screenful took.
//
//   build/ScreenfulBench [--syscalls] [repetitions]
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchCaller.h"
#include "call/Call.h"
#include "call/Comm.h"
#include "call/DoorState.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "os/ProcessClock.h"
#include "os/SystemClock.h"

namespace {

std::vector<std::string> ScreenRows() {
    static const char kColours[] = "ABCDEFGHIJKLMNOP";
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) {
        std::string row;
        for (int segment = 0; segment < 10; ++segment) {
            row += '~';
            row += kColours[(r + segment) % 16];
            for (int i = 0; i < 8; ++i) {
                row += static_cast<char>('a' + (r + segment + i) % 26);
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// `quiet`: no report line, which would count as a write of its own.
int RunScreenfuls(Call& call, int repetitions, bool quiet) {
    int sv[2];
    if (!OpenBenchCaller(call, sv)) {
        return 1;
    }
    fcntl(sv[1], F_SETFL, fcntl(sv[1], F_GETFL) | O_NONBLOCK);
    const std::vector<std::string> rows = ScreenRows();

    double totalSeconds = 0;
    size_t totalBytes = 0;
    char buf[65536];
    for (int n = 0; n < repetitions; ++n) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& row : rows) {
            DoorWriteLn(call, row);
        }
        CommFlushOutput(call.comm);
        totalSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Drain what the socket holds, outside the timing.
        for (ssize_t got = 0; (got = read(sv[1], buf, sizeof buf)) > 0;) {
            totalBytes += static_cast<size_t>(got);
        }
    }
    CommClose(call.comm);
    if (quiet) {
        return 0;
    }
    std::printf("screenful: %zu bytes to the caller, %.1f us wall per screenful (%d runs)%s\n",
                totalBytes / static_cast<size_t>(repetitions), 1e6 * totalSeconds / repetitions,
                repetitions, call.term.MustLeave ? " CARRIER LOST" : "");
    return 0;
}

// Runs this program under strace and sums the calls per screenful.
int CountSyscalls(const char* self) {
    char summary[] = "/tmp/zevur-screenful-XXXXXX";
    const int fd = mkstemp(summary);
    if (fd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    close(fd);
    const pid_t child = fork();
    if (child == 0) {
        execlp("strace", "strace", "-c", "-o", summary, "-e",
               "trace=write,writev,send,sendto,sendmsg,poll,ppoll,recvfrom", self, "--quiet",
               static_cast<char*>(nullptr));
        std::perror("strace");
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(summary);
    std::string line;
    std::printf("system calls for one screenful (strace -c; the draining read is not counted):\n");
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) {
            w.push_back(s);
        }
        // % time, seconds, usecs/call, calls, [errors,] syscall
        if (w.size() >= 5 && w[0] != "%" && w.back() != "total" && w[0][0] != '-') {
            std::printf("  %-10s %s\n", w.back().c_str(), w[3].c_str());
        }
    }
    unlink(summary);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    SystemClock clock;
    const ProcessClockScope processClock(clock);
    Call call{clock};
    if (argc > 1 && std::string(argv[1]) == "--syscalls") {
        return CountSyscalls(argv[0]);
    }
    if (argc > 1 && std::string(argv[1]) == "--quiet") {
        return RunScreenfuls(call, 1, true);
    }
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 200;
    return RunScreenfuls(call, repetitions > 0 ? repetitions : 1, false);
}
