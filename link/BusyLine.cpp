// The busy line: one non-blocking send to each handed-over connection.
#include "link/BusyLine.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "link/PortBinding.h"

namespace {

void SendOnce(int fd, std::string_view line) {
    // A socket takes it without waiting and without SIGPIPE; anything else
    // (a pipe, a pty) gets one plain write of a few bytes.
    ssize_t sent = 0;
    do {
        sent = send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno == ENOTSOCK) {
        do {
            sent = write(fd, line.data(), line.size());
        } while (sent < 0 && errno == EINTR);
    }
}

}  // namespace

void SendBusyLine(std::string_view line, const std::vector<PortBinding>& bindings) {
    std::vector<int> done;
    for (const PortBinding& binding : bindings) {
        int fd = -1;
        if (binding.kind == BindingKind::Stdio)
            fd = STDOUT_FILENO;
        else if (binding.kind == BindingKind::Descriptor)
            fd = binding.descriptor;
        if (fd < 0 || std::find(done.begin(), done.end(), fd) != done.end())
            continue;
        done.push_back(fd);
        SendOnce(fd, line);
    }
}
