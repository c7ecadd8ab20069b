// The call log writer. Each line is one write() on a descriptor opened for
// appending and locked for that write (an open-file-description lock on the
// log itself, never the game's shared lock, which the line may be written
// under), so lines of nodes that end at once never interleave. Any failure
// is remembered and the line is dropped: the log never ends a call.
#include "platform/CallLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/Cp437.h"
#include "platform/FailureText.h"
#include "platform/Utf8Output.h"

namespace {

constexpr const char* kDefaultLogName = "ZEVUR.LOG";

struct CallLogState {
    std::string path;
    int node = 0;
    std::string caller;
    bool debug = false;
    std::string endReason;
    std::string lastFailure;
    bool writing = false;  // a debug line about the log's own lock is not logged
};

CallLogState state;

void AppendShown(std::string& out, std::string_view text) {
    for (char c : text) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x20 || b == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            out += escaped;
        } else if (b >= 0x80) {
            AppendUtf8(Cp437ToUnicode(b), out);
        } else {
            out += c;
        }
    }
}

void Append(const std::string& line) {
    int fd;
    do {
        fd = open(state.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        state.lastFailure = DescribeFailure("open", state.path, errno);
        return;
    }
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int rc;
    do {
        rc = fcntl(fd, F_OFD_SETLKW, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        flock(fd, LOCK_EX);  // a file system without record locks; unlocked at worst
    size_t done = 0;
    int error = 0;
    while (done < line.size()) {
        ssize_t put = write(fd, line.data() + done, line.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            error = put < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(put);
    }
    if (close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    state.lastFailure = error != 0 ? DescribeFailure("write", state.path, error) : std::string();
}

}  // namespace

std::string CallLogPathFor(const char* setting) {
    if (setting == nullptr)
        return kDefaultLogName;
    std::string value = setting;
    if (value == "none")
        return {};
    return value;
}

void CallLogInit() {
    ResetCallLogForTests();
    state.path = CallLogPathFor(std::getenv("ZEVUR_LOG"));
}

void CallLogSetPath(std::string path) {
    state.path = std::move(path);
}

const std::string& CallLogPath() {
    return state.path;
}

void CallLogSetNode(int node) {
    state.node = node;
}

void CallLogSetCaller(std::string_view name) {
    state.caller = std::string(name);
}

void CallLogSetDebug(bool on) {
    state.debug = on;
}

bool CallLogDebugOn() {
    return state.debug && !state.path.empty() && !state.writing;
}

void CallLogWrite(std::string_view event) {
    if (state.path.empty() || state.writing)
        return;
    state.writing = true;
    std::string line = CallLogLine(ClockNow(), state.node, state.caller, event);
    line += '\n';
    Append(line);
    state.writing = false;
}

void CallLogDebug(std::string_view event) {
    if (CallLogDebugOn())
        CallLogWrite(event);
}

void CallLogNoteEnd(std::string_view reason) {
    if (state.endReason.empty())
        state.endReason = std::string(reason);
}

const std::string& CallLogEndReason() {
    return state.endReason;
}

const std::string& CallLogLastFailure() {
    return state.lastFailure;
}

std::string CallLogLine(const LocalDateTime& when, int node, std::string_view caller,
                        std::string_view event) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d node %d [", when.year,
                  when.month, when.day, when.hour, when.minute, when.second, node);
    std::string line = stamp;
    if (caller.empty())
        line += '-';
    else
        AppendShown(line, caller);
    line += "] ";
    AppendShown(line, event);
    return line;
}

void ResetCallLogForTests() {
    state = CallLogState();
}
