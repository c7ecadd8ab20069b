// The reading of a UUCP lock file (LCK..<device>, written by any serial
// program) on any bytes: the pid it holds is 0 or a possible pid; a lock in
// the ten-character form with its newline, or as plain digits with a
// newline, gives its pid whatever follows; the old four-byte binary form
// (four bytes holding a zero byte, which text never holds) gives its pid. The bytes go through a
// file of the fuzzer's own, as a lock file is read.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "link/UucpLock.h"

namespace {

// The lock file, in a directory of this run (in memory where there is
// /dev/shm), removed at the end of the run; it stays open for writing.
struct LockFile {
    std::string path;
    int fd = -1;
};

const LockFile& Lock() {
    static const LockFile lock = [] {
        std::string dir = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        dir += "/zevur-uucp-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(dir.data()) != nullptr);
        static const std::string made = dir;
        std::atexit([] { std::filesystem::remove_all(made); });
        LockFile file;
        file.path = dir + "/LCK..ttyFUZZ";
        file.fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        FUZZ_CHECK(file.fd >= 0);
        return file;
    }();
    return lock;
}

pid_t HolderOf(const std::string& bytes) {
    const LockFile& lock = Lock();
    FUZZ_CHECK(ftruncate(lock.fd, 0) == 0);
    FUZZ_CHECK(pwrite(lock.fd, bytes.data(), bytes.size(), 0) ==
               static_cast<ssize_t>(bytes.size()));
    return UucpLockHolder(lock.path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const pid_t holder = HolderOf(bytes);
    FUZZ_CHECK(holder >= 0);

    if (size < 4)
        return 0;
    // The first four bytes as a pid, the rest as what follows it.
    int32_t pid = 0;
    std::memcpy(&pid, data, sizeof pid);
    const std::string rest = bytes.substr(4);
    if (pid > 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%10d\n", pid);
        FUZZ_CHECK(HolderOf(text + rest) == pid);
        std::snprintf(text, sizeof text, "%d\n", pid);
        // Four bytes in all with a zero among them are the binary form.
        const std::string plain = text + rest;
        if (plain.size() != 4 || plain.find('\0') == std::string::npos)
            FUZZ_CHECK(HolderOf(plain) == pid);
    } else {
        // A pid of 0 or below is no holder.
        FUZZ_CHECK(HolderOf(std::to_string(pid) + "\n") == 0);
    }
    // Four bytes holding a zero byte are the binary form, even where they
    // begin like a number; four other bytes that cannot begin one hold no pid.
    static constexpr char kNumberStart[] = "0123456789+- \t\n\v\f\r";
    const std::string four = bytes.substr(0, 4);
    if (std::memchr(data, '\0', 4) != nullptr)
        FUZZ_CHECK(HolderOf(four) == (pid > 0 ? pid : 0));
    else if (std::memchr(kNumberStart, data[0], sizeof kNumberStart - 1) == nullptr)
        FUZZ_CHECK(HolderOf(four) == 0);
    return 0;
}
