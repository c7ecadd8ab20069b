// The built door started as a node would start it, for the tests that
// treat its files from outside: in a world directory of its own, headless,
// a caller on a socketpair bound to COM1 as descriptor 3, and optionally a
// command in front of it (strace for fault injection, prlimit for a file
// size limit) or without the right to override file permissions.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/MenuWorld.h"

namespace doortest {

inline constexpr int kDeadlineMs = 60000;

// What the tests run the built door under: system call tracing (and fault
// injection), and a fake clock preloaded into the door.
inline constexpr const char* kStrace = "/usr/bin/strace";
inline constexpr const char* kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

struct DoorOptions {
    std::vector<std::string> prefix;  // a command that runs the door
    bool screenDump = true;           // ZEVUR_SCREEN_DUMP=<dir>/screen.txt
    // Root runs the door without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH,
    // so that file modes hold for it as for any node's user.
    bool withoutFileRights = false;
    int node = 1;                   // the door runs /N<node>
    std::vector<std::string> args;  // more switches after /N<node>
    // More of the door's environment (after the ones set here).
    std::vector<std::pair<std::string, std::string>> env;
};

class Door {
  public:
    // Starts build/zevur /N<node> in `dir`; `keys` are in the caller's input
    // before the door starts.
    Door(const std::string& dir, const std::string& keys, DoorOptions options = {}) : dir_(dir) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        caller_ = pair[0];
        if (!keys.empty() && write(caller_, keys.data(), keys.size()) < 0)
            return;
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(120);
            int null = open("/dev/null", O_RDONLY);
            const std::string outName = "out" + std::to_string(options.node) + ".txt";
            int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            dup2(null, 0);
            dup2(out, 1);
            dup2(out, 2);
            dup2(pair[1], 3);
            for (int name = 1; name <= 8; ++name)
                unsetenv(("ZEVUR_COM" + std::to_string(name)).c_str());
            setenv("ZEVUR_COM1", "fd:3", 1);
            setenv("ZEVUR_CONSOLE", "none", 1);
            if (options.screenDump)
                setenv("ZEVUR_SCREEN_DUMP",
                       (dir + "/screen" + std::to_string(options.node) + ".txt").c_str(), 1);
            else
                unsetenv("ZEVUR_SCREEN_DUMP");
            // The leak checker cannot run under a tracer, and a preloaded
            // library may come before the sanitizer runtime.
            setenv("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0", 1);
            for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
            if (options.withoutFileRights && geteuid() == 0) {
                prctl(PR_CAPBSET_DROP, 1 /* CAP_DAC_OVERRIDE */, 0, 0, 0);
                prctl(PR_CAPBSET_DROP, 2 /* CAP_DAC_READ_SEARCH */, 0, 0, 0);
            }
            std::vector<std::string> args = options.prefix;
            args.push_back(ZEVUR_BUILD_DIR "/zevur");
            args.push_back("/N" + std::to_string(options.node));
            for (const std::string& a : options.args) args.push_back(a);
            ExecOrExit(args);
        }
        close(pair[1]);
        door_.Adopt(pid);
    }
    ~Door() {
        door_.Kill();
        if (caller_ >= 0)
            close(caller_);
    }
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    // The exit code (128 + signal when killed by one), or -1 when it did not
    // end within the deadline.
    int Wait() {
        const std::optional<int> status = door_.WaitStatus(kDeadlineMs);
        return status ? ExitCodeOf(*status) : -1;
    }
    // Everything the caller received, up to the end of the connection.
    std::string Received() {
        std::string got;
        while (ReadOnce(got)) {
        }
        return got;
    }
    // Reads until `text` has come (true), the connection ends or the
    // deadline passes.
    bool ReadUntil(const std::string& text, std::string& got) {
        while (got.find(text) == std::string::npos) {
            if (!ReadOnce(got))
                return false;
        }
        return true;
    }
    void Send(const std::string& keys) {
        if (write(caller_, keys.data(), keys.size()) < 0)
            ADD_FAILURE() << "the caller could not send";
    }
    // The caller hangs up: his end of the connection closes.
    void HangUp() {
        close(caller_);
        caller_ = -1;
    }
    // Waits until the door sits in the system call `number` (true), or the
    // deadline passes.
    bool InSystemCall(int number) const {
        const std::string path = "/proc/" + std::to_string(door_.pid()) + "/syscall";
        const std::string want = std::to_string(number) + " ";
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (menutest::ReadFile(path).rfind(want, 0) == 0)
                return true;
            pollfd none{-1, 0, 0};
            poll(&none, 0, 5);
        }
        return false;
    }
    pid_t pid() const { return door_.pid(); }
    std::string Screen() const {
        return menutest::ReadFile(dir_ + "/screen" + std::to_string(node_) + ".txt");
    }
    std::string Output() const {
        return menutest::ReadFile(dir_ + "/out" + std::to_string(node_) + ".txt");
    }

  private:
    // One read of what has come, waiting up to the deadline; false at the
    // end of the connection or the deadline.
    bool ReadOnce(std::string& got) {
        pollfd p{caller_, POLLIN, 0};
        if (caller_ < 0 || poll(&p, 1, kDeadlineMs) != 1)
            return false;
        char buf[4096];
        ssize_t n = read(caller_, buf, sizeof buf);
        if (n <= 0)
            return false;
        got.append(buf, static_cast<size_t>(n));
        return true;
    }

    std::string dir_;
    int node_ = 1;
    ChildProcess door_;
    int caller_ = -1;
};

}  // namespace doortest
