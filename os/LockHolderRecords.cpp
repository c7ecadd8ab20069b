// The holder records of the lock file, read and written through
// descriptions of their own of the very file that is locked (reopened
// through /proc/self/fd, so no name lookup can reach another file): the
// locked description is never read or moved, and closing these others
// never drops the lock (it belongs to the locked description alone).
#include "os/LockHolderRecords.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

std::string SelfPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

uint64_t Decode64(std::string_view bytes) {
    uint64_t value = 0;
    for (size_t i = 8; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

void Encode64(uint64_t value, std::string& out) {
    for (int i = 0; i < 8; ++i) {
        out += static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

// Random bytes; without the kernel's random source, the pid and the clock
// still tell two holders apart.
uint64_t HolderTag() {
    uint64_t tag = 0;
    if (getrandom(&tag, sizeof tag, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof tag))
        return tag;
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<uint64_t>(getpid()) << 40) ^ static_cast<uint64_t>(now.tv_sec) << 20 ^
           static_cast<uint64_t>(now.tv_nsec);
}

int WriteAll(int fd, std::string_view bytes, off_t at, bool append) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = append ? write(fd, bytes.data() + done, bytes.size() - done)
                                   : pwrite(fd, bytes.data() + done, bytes.size() - done,
                                            at + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return put < 0 ? errno : EIO;
        done += static_cast<size_t>(put);
    }
    return 0;
}

int CloseChecked(int fd, int code) {
    if (close(fd) != 0 && code == 0)
        code = errno;
    return code;
}

}  // namespace

int ReadHolderRecords(int fd, std::string& records) {
    records.clear();
    // The size from the server itself: a FUSE client's kernel reads no
    // further than the size it last heard of (kept for a second), which
    // would hide the records that others appended meanwhile.
    struct statx size = {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &size) != 0 &&
        errno != ENOSYS)
        return errno;
    const int own = open(SelfPath(fd).c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0)
        return errno;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(own, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            close(own);
            return code;
        }
        if (got == 0)
            break;
        records.append(buffer, static_cast<size_t>(got));
    }
    close(own);
    return 0;
}

std::string NextHolderRecord(std::string_view records) {
    uint64_t number = 1;
    if (records.size() >= kHolderRecordSize && records.size() % kHolderRecordSize == 0)
        number = Decode64(records.substr(records.size() - kHolderRecordSize, 8)) + 1;
    std::string record;
    Encode64(number, record);
    Encode64(HolderTag(), record);
    return record;
}

int AppendHolderRecord(int fd, std::string_view record) {
    const int own = open(SelfPath(fd).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (own < 0)
        return errno;
    return CloseChecked(own, WriteAll(own, record, 0, true));
}

int RewriteHolderRecords(int fd, std::string_view record) {
    const int own = open(SelfPath(fd).c_str(), O_WRONLY | O_CLOEXEC);
    if (own < 0)
        return errno;
    int code = WriteAll(own, record, 0, false);
    if (code == 0 && ftruncate(own, static_cast<off_t>(record.size())) != 0)
        code = errno;
    return CloseChecked(own, code);
}
