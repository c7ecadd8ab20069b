// The built tools and the built door run as a sysop and a BBS run them, for
// the tool tests: a temporary game directory, a tool's exit code and output,
// and a door with a caller on a socketpair that the test plays.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gamedata/HostRecords.h"
#include "tests/support/ChildProcess.h"

extern char** environ;

namespace tooltest {

namespace fs = std::filesystem;

inline constexpr int kDeadlineMs = 30000;

class TempDir {
  public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zevur-tool-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Every entry of a directory, one line each: its name, size and a hash of its
// bytes, so that a changed or new file shows by name.
inline std::string Snapshot(const std::string& dir) {
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file()) {
            lines.push_back(name + " <not a file>");
            continue;
        }
        const std::string bytes = ReadFile(entry.path().string());
        uint64_t hash = 14695981039346656037ULL;  // FNV-1a
        for (char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ULL;
        lines.push_back(name + " " + std::to_string(bytes.size()) + " " + std::to_string(hash));
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

struct ToolRun {
    int code = -1;  // the exit code; -1 when it did not run or end normally
    std::string out;
    std::string err;
};

// A built program of the build tree started with `args` and left running;
// Wait() gives what RunTool gives, within the deadline. `prefix` is a
// command that runs it (strace for fault injection, setpriv for fewer rights).
class ToolProcess {
  public:
    ToolProcess(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>& prefix = {}) {
        // A program of the build tree, or one of the system by its path.
        std::vector<std::string> all = prefix;
        all.push_back(program.rfind('/', 0) == 0 ? program
                                                 : std::string(ZEVUR_BUILD_DIR) + "/" + program);
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outLog_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errLog_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
            child_.Adopt(pid);
        posix_spawn_file_actions_destroy(&actions);
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    pid_t Pid() const { return child_.pid(); }
    bool Running() const { return child_.Running(); }
    ToolRun Wait() {
        ToolRun run;
        const std::optional<int> status = child_.WaitStatus(kDeadlineMs);
        if (!status)
            return run;
        run.code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
        run.out = ReadFile(outLog_);
        run.err = ReadFile(errLog_);
        return run;
    }

  private:
    TempDir logs_;
    std::string outLog_ = logs_ / "out";
    std::string errLog_ = logs_ / "err";
    ChildProcess child_;  // ends before the logs' directory goes
};

// Runs a built program of the build tree with `args` to its end.
inline ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& prefix = {}) {
    return ToolProcess(program, args, prefix).Wait();
}

inline ToolRun Spies(const std::vector<std::string>& args) {
    return RunTool("zevur-spies", args);
}
inline ToolRun World(const std::vector<std::string>& args) {
    return RunTool("zevur-world", args);
}

// Player n's name in USERS.KR changed as the host game changes it.
inline void SetPlayerName(const std::string& dir, int n, const std::string& name) {
    std::string users = ReadFile(dir + "/USERS.KR");
    auto* record =
        reinterpret_cast<uint8_t*>(users.data() + static_cast<size_t>(n) * kPlayerRecordSize);
    PlayerRecord player = DecodePlayer(record);
    player.Name = name;
    EncodePlayer(player, record);
    WriteFile(dir + "/USERS.KR", users);
}

inline std::vector<PlanetRecord> Planets(const std::string& dir) {
    std::string bytes = ReadFile(dir + "/PLANETS.KR");
    std::vector<PlanetRecord> planets;
    for (size_t at = 0; at + kPlanetRecordSize <= bytes.size(); at += kPlanetRecordSize)
        planets.push_back(DecodePlanet(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
    return planets;
}

inline std::string PlanetCode(int n) {
    return std::string(1, static_cast<char>('A' + n / 10)) + static_cast<char>('0' + n % 10);
}

// One run of the built door in `dir` for node `node`, headless, its COM1 a
// socketpair whose other end the test reads and writes as the caller.
class DoorCall {
  public:
    DoorCall(const std::string& dir, int node) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            throw std::runtime_error("socketpair");
        caller_ = pair[0];
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(120);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            dup2(pair[1], 3);  // without close-on-exec
            for (int port = 1; port <= 8; ++port)
                unsetenv(("ZEVUR_COM" + std::to_string(port)).c_str());
            setenv("ZEVUR_COM1", "fd:3", 1);
            setenv("ZEVUR_CONSOLE", "none", 1);
            std::string program = std::string(ZEVUR_BUILD_DIR) + "/zevur";
            std::string nodeArg = "/N" + std::to_string(node);
            char* argv[] = {program.data(), nodeArg.data(), nullptr};
            execv(program.c_str(), argv);
            _exit(127);
        }
        close(pair[1]);
        door_.Adopt(pid);
    }
    ~DoorCall() {
        door_.Kill();
        close(caller_);
    }
    DoorCall(const DoorCall&) = delete;
    DoorCall& operator=(const DoorCall&) = delete;

    // Reads what the door sends until `text` has come (true), the line
    // closed or the deadline passed (false).
    bool ReadUntil(const std::string& text) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
        while (received_.find(text, seen_) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            pollfd p{caller_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1)
                return false;
            char buf[4096];
            ssize_t n = read(caller_, buf, sizeof buf);
            if (n <= 0)
                return false;
            received_.append(buf, static_cast<size_t>(n));
        }
        seen_ = received_.find(text, seen_) + text.size();
        return true;
    }
    void Send(const std::string& keys) {
        ASSERT_EQ(write(caller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // The exit code, or -1 when the door did not end within the deadline.
    int Wait() {
        const std::optional<int> status = door_.WaitStatus(kDeadlineMs);
        return status ? ExitCodeOf(*status) : -1;
    }
    const std::string& Received() const { return received_; }

  private:
    ChildProcess door_;
    int caller_ = -1;
    std::string received_;
    size_t seen_ = 0;
};

inline constexpr const char* kMenuPrompt = "Your Command, Sire?";

}  // namespace tooltest
