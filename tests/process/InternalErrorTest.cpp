// A failure that is no run-time error still ends through the end-of-program
// chain: the built door runs out of memory in the middle of a call (its
// address space is limited while a caller floods it with keys and reads
// nothing), and ends with the exit code of an internal error, its cause on
// the console and in the call log, and the game info file as the host game
// wrote it.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "spy/CallEvents.h"
#include "tests/support/ConsoleDoor.h"
#include "tests/support/MenuWorld.h"

namespace {

constexpr int kDeadlineMs = 30000;

// The address space the process `pid` has mapped now, in bytes.
[[maybe_unused]] long long MappedBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoll(line.substr(7)) * 1024;
    }
    return -1;
}

TEST(InternalError, OutOfMemoryEndsThroughTheEndChainWithItsOwnExitCode) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator ends the program itself when memory runs out";
#else
    menutest::TempDir dir;
    menutest::World world = menutest::SampleWorld();
    menutest::WriteWorldIn(dir.path(), world);
    const std::string info = dir.path() + "/KR-INFO.1";
    const std::string infoBefore = menutest::ReadFile(info);
    struct stat before {};
    ASSERT_EQ(stat(info.c_str(), &before), 0);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int caller = pair[0];
    doortest::ConsoleDoorOptions options;
    options.console = false;
    options.env = {{"ZEVUR_MONITOR", "none"}, {"ZEVUR_SCREEN_DUMP", dir.path() + "/screen.txt"}};
    doortest::ConsoleDoor door(dir.path(), pair[1], options);
    const pid_t pid = door.pid();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    // The door is at its first prompt, with what it needs for a call mapped.
    std::string got;
    while (got.find("Your Command") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{caller, POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
            char buf[4096];
            const ssize_t n = read(caller, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
    }
    ASSERT_NE(got.find("Your Command"), std::string::npos);
    const long long mapped = MappedBytes(pid);
    ASSERT_GT(mapped, 0);
    // No room for the megabyte its queue grows to for a caller who reads
    // nothing.
    const rlimit limit{static_cast<rlim_t>(mapped + (256 << 10)),
                       static_cast<rlim_t>(mapped + (256 << 10))};
    ASSERT_EQ(prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);
    fcntl(caller, F_SETFL, O_NONBLOCK);
    bool ended = false;
    const std::string keys(4096, '?');
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        if (send(caller, keys.data(), keys.size(), MSG_NOSIGNAL) < 0)
            usleep(10000);
        ended = door.Ended();
    }
    ASSERT_TRUE(ended) << "the door did not end";
    const int status = door.status();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kExitInternalError);
    // The game info file is as the host game wrote it.
    struct stat after {};
    ASSERT_EQ(stat(info.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(menutest::ReadFile(info), infoBefore);
    // The cause on the console and in the call log.
    const std::string screen = menutest::ReadFile(dir.path() + "/screen.txt");
    EXPECT_NE(screen.find("Internal error 255\nout of memory\n"), std::string::npos) << screen;
    const std::string log = menutest::ReadFile(dir.path() + "/ZEVUR.LOG");
    EXPECT_NE(log.find("call end: internal error: out of memory, exit 255\n"), std::string::npos)
        << log;
    close(caller);
#endif
}

}  // namespace
