// Real descriptors for the link and comm driver tests: pty pairs, TCP
// loopback connections, reads with a generous deadline, port bindings made
// as the door's settings would make them, and running a check in a child
// process (for tests that must own standard input and output).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "link/PortBinding.h"
#include "link/UucpLock.h"

namespace linktest {

constexpr int kDeadlineMs = 10000;

inline void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
    ~Pty() {
        CloseFd(slave);
        CloseFd(master);
    }
};

// A pty pair; the slave is opened without becoming a controlling terminal.
inline bool OpenPty(Pty* pty) {
    pty->master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty->master < 0 || grantpt(pty->master) != 0 || unlockpt(pty->master) != 0) {
        return false;
    }
    const char* name = ptsname(pty->master);
    if (name == nullptr) {
        return false;
    }
    pty->path = name;
    pty->slave = open(name, O_RDWR | O_NOCTTY);
    return pty->slave >= 0;
}

struct SocketPair {
    int door = -1;  // the end the link uses
    int peer = -1;  // the caller's end
    ~SocketPair() {
        CloseFd(door);
        CloseFd(peer);
    }
};

inline bool OpenSocketPair(SocketPair* pair) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return false;
    }
    pair->door = fds[0];
    pair->peer = fds[1];
    return true;
}

// A TCP connection over 127.0.0.1 through a listener on port 0; with
// `bufferBytes`, the caller's receive buffer and the door's send buffer are
// that small. Its descriptors are not inherited by a program started.
inline bool OpenTcpPair(SocketPair* pair, int bufferBytes = 0) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        return false;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    bool ok = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (ok) {
        pair->peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok = pair->peer >= 0;
    }
    if (ok && bufferBytes > 0) {
        // Before the connection, so that the window offered is that small.
        setsockopt(pair->peer, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    }
    if (ok) {
        ok = connect(pair->peer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    if (ok) {
        pair->door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ok = pair->door >= 0;
    }
    if (ok && bufferBytes > 0) {
        setsockopt(pair->door, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
    }
    close(listener);
    return ok;
}

// What a telnet client shows of the door's bytes: IAC IAC is a 255; each
// IAC WILL/WONT/DO/DONT <option> the door sends is counted apart, refusals
// (WONT) by themselves.
struct TelnetUnwrapped {
    std::string data;
    size_t wont = 0;
    size_t other = 0;
};
inline TelnetUnwrapped UnwrapTelnet(const std::string& wire) {
    TelnetUnwrapped u;
    for (size_t i = 0; i < wire.size(); ++i) {
        const auto b = static_cast<uint8_t>(wire[i]);
        if (b != 255) {
            u.data += wire[i];
            continue;
        }
        if (++i >= wire.size()) {
            break;
        }
        const auto command = static_cast<uint8_t>(wire[i]);
        if (command == 255) {
            u.data += '\xff';
        } else if (command >= 251 && command <= 254) {
            ++i;
            (command == 252 ? u.wont : u.other) += 1;
        } else {
            ++u.other;
        }
    }
    return u;
}

inline bool WriteFd(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = write(fd, bytes.data() + done, bytes.size() - done);
        if (r <= 0) {
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

// Reads from `fd` until `count` bytes arrived or the deadline passed.
inline std::string ReadFd(int fd, size_t count, int deadlineMs = kDeadlineMs) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (got.size() < count) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        end - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) {
            break;
        }
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) {
            continue;
        }
        char buffer[4096];
        size_t want = count - got.size() < sizeof buffer ? count - got.size() : sizeof buffer;
        ssize_t r = read(fd, buffer, want);
        if (r <= 0) {
            break;
        }
        got.append(buffer, static_cast<size_t>(r));
    }
    return got;
}

// Everything `fd` holds right now.
inline std::string ReadAvailable(int fd) {
    std::string got;
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) {
            return got;
        }
        char buffer[65536];
        ssize_t r = read(fd, buffer, sizeof buffer);
        if (r <= 0) {
            return got;
        }
        got.append(buffer, static_cast<size_t>(r));
    }
}

// COM `port` bound to `value` (unset when none) as the door's settings would
// give it, with `charset` as its ZEVUR_CHARSET<port> and the UUCP lock
// directory of this process's environment (the link tests keep their locks
// in a private one).
inline PortBinding BindPort(int port, const std::optional<std::string>& value,
                            const std::optional<std::string>& charset = std::nullopt) {
    PortBinding binding = ParsePortBinding(port, value ? value->c_str() : nullptr);
    binding.charset = charset;
    binding.uucpLockDir = UucpLockDirectoryFor(getenv("ZEVUR_UUCP_LOCK_DIR"));
    return binding;
}

// COM1 bound to `value`, with the character set ZEVUR_CHARSET1 of this
// process's environment names (tests of the caller's character set set it).
inline PortBinding CallerBinding(const std::string& value) {
    PortBinding binding = ParsePortBinding(1, value.c_str());
    if (const char* charset = getenv("ZEVUR_CHARSET1"))
        binding.charset = charset;
    return binding;
}

inline std::string FdBinding(int fd) {
    return "fd:" + std::to_string(fd);
}

// Runs `check` in a child process, which may rebind its standard input and
// output; the exit code is `check`'s result (0 = passed), -1 when the child
// did not exit normally.
inline int RunInChild(const std::function<int()>& check) {
    pid_t pid = fork();
    if (pid == 0) {
        _exit(check());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace linktest
