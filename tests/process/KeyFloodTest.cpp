// A caller who floods keys and reads everything keeps the door busy without
// a pause, so its wait never sleeps: the local console and a monitor are
// still brought up to date several times a second.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/MenuWorld.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDeadlineMs = 30000;

// A pty whose master the test reads; the slave's path for the program.
struct Pty {
    int master = -1;
    std::string slave;
    bool Open() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return false;
        slave = ptsname(master);
        winsize size{25, 80, 0, 0};
        ioctl(master, TIOCSWINSZ, &size);
        fcntl(master, F_SETFL, O_NONBLOCK);
        return true;
    }
    // Bytes drawn since the last call.
    size_t Drain() {
        size_t total = 0;
        char buf[65536];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) total += static_cast<size_t>(n);
        return total;
    }
    ~Pty() {
        if (master >= 0)
            close(master);
    }
};

pid_t Start(const std::string& dir, const std::function<void()>& setup, const char* program,
            const std::vector<const char*>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(120);
        setup();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program));
        for (const char* a : args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    return pid;
}

TEST(KeyFlood, TheConsoleAndAMonitorAreDrawnWhileTheCallerFloodsKeys) {
    menutest::TempDir dir;
    menutest::TempDir sockets;
    menutest::World world = menutest::SampleWorld();
    menutest::WriteWorldIn(dir.path(), world);
    std::filesystem::permissions(sockets.path(), std::filesystem::perms::owner_all);

    Pty console;
    Pty monitor;
    ASSERT_TRUE(console.Open());
    ASSERT_TRUE(monitor.Open());
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int caller = pair[0];
    setenv("ZEVUR_MONITOR_DIR", sockets.path().c_str(), 1);
    const pid_t door = Start(dir.path(),
                             [&] {
                                 int null = open("/dev/null", O_RDWR);
                                 dup2(null, 0);
                                 dup2(null, 1);
                                 dup2(null, 2);
                                 dup2(pair[1], 3);
                                 setenv("ZEVUR_COM1", "fd:3", 1);
                                 setenv("ZEVUR_CONSOLE", console.slave.c_str(), 1);
                                 setenv("TERM", "xterm", 1);
                             },
                             ZEVUR_BUILD_DIR "/zevur", {"/N1"});
    close(pair[1]);
    fcntl(caller, F_SETFL, O_NONBLOCK);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kDeadlineMs);
    std::string got;
    while (got.find("Your Command") == std::string::npos && Clock::now() < deadline) {
        char buf[4096];
        const ssize_t n = read(caller, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
        else
            usleep(10000);
    }
    ASSERT_NE(got.find("Your Command"), std::string::npos);
    const pid_t viewer = Start(dir.path(),
                               [&] {
                                   setsid();
                                   const int tty = open(monitor.slave.c_str(), O_RDWR);
                                   dup2(tty, 0);
                                   dup2(tty, 1);
                                   dup2(tty, 2);
                                   setenv("TERM", "xterm", 1);
                               },
                               ZEVUR_BUILD_DIR "/zevur-monitor", {"--view", "1"});
    // The monitor attaches and draws the screen.
    size_t first = 0;
    while (first == 0 && Clock::now() < deadline) {
        first += monitor.Drain();
        usleep(20000);
    }
    ASSERT_GT(first, 0u) << "the monitor drew nothing";
    console.Drain();

    // Three seconds of keys at full speed, everything read: in each half
    // second both the console and the monitor get something. The keys are
    // mixed without a period, so that the screen is never the same twice.
    uint32_t seed = 12345;
    const auto burst = [&seed] {
        std::string b;
        for (int i = 0; i < 2000; ++i) {
            seed = seed * 1103515245u + 12345u;
            b += (seed >> 16) % 2 == 0 ? '?' : 'r';
        }
        return b;
    };
    int consoleSlices = 0;
    int monitorSlices = 0;
    size_t received = 0;
    for (int slice = 0; slice < 6; ++slice) {
        const auto end = Clock::now() + std::chrono::milliseconds(500);
        size_t consoleBytes = 0;
        size_t monitorBytes = 0;
        while (Clock::now() < end) {
            const std::string keys = burst();
            (void)!send(caller, keys.data(), keys.size(), MSG_NOSIGNAL);
            char buf[65536];
            for (ssize_t n; (n = read(caller, buf, sizeof buf)) > 0;)
                received += static_cast<size_t>(n);
            consoleBytes += console.Drain();
            monitorBytes += monitor.Drain();
        }
        consoleSlices += consoleBytes > 0 ? 1 : 0;
        monitorSlices += monitorBytes > 0 ? 1 : 0;
    }
    EXPECT_GT(received, size_t{1} << 20) << "the caller's keys kept the door busy";
    EXPECT_EQ(consoleSlices, 6);
    EXPECT_EQ(monitorSlices, 6);

    kill(viewer, SIGTERM);
    kill(door, SIGTERM);
    int status = 0;
    waitpid(door, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    waitpid(viewer, &status, 0);
    close(caller);
    unsetenv("ZEVUR_MONITOR_DIR");
}

// The CPU time the process `pid` has used so far, in clock ticks.
long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

// A monitor that floods keys into a call whose caller reads nothing (the
// door waits for room in his queue, where no key but the status keys acts):
// the keys wait, and the door sleeps instead of taking them again and again.
TEST(KeyFlood, AMonitorFloodingKeysIntoAStalledCallCostsNoCpu) {
    menutest::TempDir dir;
    menutest::TempDir sockets;
    menutest::World world = menutest::SampleWorld();
    menutest::WriteWorldIn(dir.path(), world);
    std::filesystem::permissions(sockets.path(), std::filesystem::perms::owner_all);

    Pty monitor;
    ASSERT_TRUE(monitor.Open());
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int small = 4096;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const int caller = pair[0];
    setenv("ZEVUR_MONITOR_DIR", sockets.path().c_str(), 1);
    const pid_t door = Start(dir.path(),
                             [&] {
                                 int null = open("/dev/null", O_RDWR);
                                 dup2(null, 0);
                                 dup2(null, 1);
                                 dup2(null, 2);
                                 dup2(pair[1], 3);
                                 setenv("ZEVUR_COM1", "fd:3", 1);
                                 setenv("ZEVUR_CONSOLE", "none", 1);
                             },
                             ZEVUR_BUILD_DIR "/zevur", {"/N1"});
    close(pair[1]);
    // He asks for help more often than his queue holds, and reads nothing.
    fcntl(caller, F_SETFL, O_NONBLOCK);
    const std::string keys(5000, '?');
    size_t sent = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (sent < keys.size() && Clock::now() < deadline) {
        const ssize_t n = send(caller, keys.data() + sent, keys.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else
            usleep(10000);
    }
    const pid_t viewer = Start(dir.path(),
                               [&] {
                                   setsid();
                                   const int tty = open(monitor.slave.c_str(), O_RDWR);
                                   dup2(tty, 0);
                                   dup2(tty, 1);
                                   dup2(tty, 2);
                                   setenv("TERM", "xterm", 1);
                               },
                               ZEVUR_BUILD_DIR "/zevur-monitor", {"1"});
    size_t first = 0;
    while (first == 0 && Clock::now() < deadline) {
        first += monitor.Drain();
        usleep(20000);
    }
    ASSERT_GT(first, 0u) << "the monitor drew nothing";
    // The door has written what fits and waits for him: it uses no more CPU.
    for (long last = -1, now = CpuTicks(door); now != last && Clock::now() < deadline;
         last = now, now = CpuTicks(door)) {
        usleep(300000);
        monitor.Drain();
    }

    // Two seconds of the monitor's keys at full speed.
    const std::string typed(4096, 'x');
    const long before = CpuTicks(door);
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
        (void)!write(monitor.master, typed.data(), typed.size());
        monitor.Drain();
        usleep(1000);
    }
    const long used = CpuTicks(door) - before;
    const long perSecond = sysconf(_SC_CLK_TCK);
    // Well under a tenth of the CPU over the two seconds.
    EXPECT_LT(used, perSecond / 5) << used << " ticks of " << perSecond << " a second";

    kill(viewer, SIGTERM);
    kill(door, SIGTERM);
    int status = 0;
    waitpid(door, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    waitpid(viewer, &status, 0);
    close(caller);
    unsetenv("ZEVUR_MONITOR_DIR");
}

}  // namespace
