// A caller who reads nothing never freezes the sysop: while the door's send
// waits for him, F6 on the local console still ends the call, through the
// normal end that writes the game info file back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/spy/MenuWorld.h"

namespace {

constexpr int kDeadlineMs = 30000;

TEST(StalledCaller, F6EndsTheCallWhileTheSendWaitsForHim) {
    menutest::TempDir dir;
    menutest::World world = menutest::SampleWorld();
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    menutest::WriteWorld(world);
    menutest::WriteInfoFile(world.info, 1);
    std::filesystem::current_path(old);
    const std::string info = dir.path() + "/KR-INFO.1";
    struct stat before {};
    ASSERT_EQ(stat(info.c_str(), &before), 0);

    // The sysop's terminal: a pty of 80 x 25 whose output this test drains.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    winsize size{25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);

    // The caller, on a socket with little room, who never reads.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int small = 4096;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0)
            _exit(120);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        dup2(pair[1], 3);
        setenv("ZEVUR_COM1", "fd:3", 1);
        setenv("ZEVUR_CONSOLE", slave.c_str(), 1);
        setenv("TERM", "xterm", 1);
        execl(ZEVUR_BUILD_DIR "/zevur", "zevur", "/N1", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pair[1]);

    // Asks for help a few hundred times: the answers fill every buffer on
    // the way, and the door's send waits for the caller.
    const std::string keys(400, '?');
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    ASSERT_GT(write(pair[0], keys.data(), keys.size()), 0);

    // Drains the console until the door stops drawing for a moment (its
    // send waits), then presses F6 there and waits for the end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    bool pressed = false;
    int status = 0;
    bool ended = false;
    bool drawn = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 200) == 1) {
            char buf[65536];
            // Before the door opens its end, the pty has nothing to read.
            if (read(master, buf, sizeof buf) > 0)
                drawn = true;
            else
                usleep(10000);
            continue;
        }
        if (!drawn)
            continue;
        if (!pressed) {
            ASSERT_EQ(write(master, "\033[17~", 5), 5);
            pressed = true;
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(pair[0]);
    close(master);
    ASSERT_TRUE(ended) << "the door did not end after F6";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The normal end: the game info file was written back (a new file).
    struct stat after {};
    ASSERT_EQ(stat(info.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
}

}  // namespace
