// A caller who floods keys and reads everything keeps the door busy without
// a pause, so its wait never sleeps: the local console and a monitor are
// still brought up to date several times a second.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ConsoleDoor.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/MonitorWait.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDeadlineMs = 30000;

using doortest::Pty;

// The sample world, a directory for the monitors' sockets, and a pty for
// zevur-monitor; the test starts the door on the world.
class KeyFlood : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = menutest::SampleWorld();
        menutest::WriteWorldIn(dir_.path(), world_);
        std::filesystem::permissions(sockets_.path(), std::filesystem::perms::owner_all);
        ASSERT_TRUE(monitor_.ok());
        setenv("ZEVUR_MONITOR_DIR", sockets_.path().c_str(), 1);
    }
    void TearDown() override {
        viewer_.Kill();
        unsetenv("ZEVUR_MONITOR_DIR");
    }
    // Starts zevur-monitor with `args` in the world's directory, on its pty
    // as its controlling terminal; the bytes of its first drawing, 0 when it
    // drew nothing by `deadline`.
    size_t StartMonitor(const std::vector<std::string>& args, Clock::time_point deadline) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.path().c_str()) != 0)
                _exit(120);
            setsid();
            const int tty = open(monitor_.slave().c_str(), O_RDWR);
            dup2(tty, 0);
            dup2(tty, 1);
            dup2(tty, 2);
            setenv("TERM", "xterm", 1);
            std::vector<std::string> argv = {ZEVUR_BUILD_DIR "/zevur-monitor"};
            argv.insert(argv.end(), args.begin(), args.end());
            ExecOrExit(argv);
        }
        viewer_.Adopt(pid);
        size_t first = 0;
        while (first == 0 && Clock::now() < deadline) {
            first += monitor_.Drain();
            usleep(20000);
        }
        return first;
    }
    // Ends the monitor and the door with SIGTERM; the door's end is a normal one.
    void ExpectBothEndOnSigterm(doortest::ConsoleDoor& door) {
        ASSERT_GT(viewer_.pid(), 0);
        ASSERT_GT(door.pid(), 0);
        kill(viewer_.pid(), SIGTERM);
        kill(door.pid(), SIGTERM);
        EXPECT_TRUE(door.WaitEnd()) << "the door did not end";
        EXPECT_TRUE(door.EndedNormally()) << door.status();
        viewer_.WaitStatus(kDeadlineMs);
    }

    menutest::TempDir dir_;
    menutest::TempDir sockets_;
    menutest::World world_;
    Pty monitor_;
    ChildProcess viewer_;
};

TEST_F(KeyFlood, TheConsoleAndAMonitorAreDrawnWhileTheCallerFloodsKeys) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int caller = pair[0];
    doortest::ConsoleDoor door(dir_.path(), pair[1]);
    Pty& console = door.console();
    ASSERT_TRUE(console.ok());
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
    ASSERT_TRUE(doortest::WaitForMonitorNode(sockets_.path(), dir_.path(), 1, deadline));
    // The monitor attaches and draws the screen.
    ASSERT_GT(StartMonitor({"--view", "1"}, deadline), 0u) << "the monitor drew nothing";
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
            monitorBytes += monitor_.Drain();
        }
        consoleSlices += consoleBytes > 0 ? 1 : 0;
        monitorSlices += monitorBytes > 0 ? 1 : 0;
    }
    EXPECT_GT(received, size_t{1} << 20) << "the caller's keys kept the door busy";
    EXPECT_EQ(consoleSlices, 6);
    EXPECT_EQ(monitorSlices, 6);

    ExpectBothEndOnSigterm(door);
    close(caller);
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
TEST_F(KeyFlood, AMonitorFloodingKeysIntoAStalledCallCostsNoCpu) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int small = 4096;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const int caller = pair[0];
    doortest::ConsoleDoorOptions options;
    options.console = false;
    doortest::ConsoleDoor door(dir_.path(), pair[1], options);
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
    ASSERT_TRUE(doortest::WaitForMonitorNode(sockets_.path(), dir_.path(), 1, deadline));
    ASSERT_GT(StartMonitor({"1"}, deadline), 0u) << "the monitor drew nothing";
    // The door has written what fits and waits for him: it uses no more CPU.
    for (long last = -1, now = CpuTicks(door.pid()); now != last && Clock::now() < deadline;
         last = now, now = CpuTicks(door.pid())) {
        usleep(300000);
        monitor_.Drain();
    }

    // Two seconds of the monitor's keys at full speed.
    const std::string typed(4096, 'x');
    const long before = CpuTicks(door.pid());
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
        (void)!write(monitor_.master(), typed.data(), typed.size());
        monitor_.Drain();
        usleep(1000);
    }
    const long used = CpuTicks(door.pid()) - before;
    const long perSecond = sysconf(_SC_CLK_TCK);
    // Well under a tenth of the CPU over the two seconds.
    EXPECT_LT(used, perSecond / 5) << used << " ticks of " << perSecond << " a second";

    ExpectBothEndOnSigterm(door);
    close(caller);
}

}  // namespace
