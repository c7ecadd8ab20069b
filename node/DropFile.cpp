// Reading DOOR32.SYS: the file is looked for by name in the drop path, read
// whole (it is a few hundred bytes; a larger one is not a drop file) and its
// first two lines checked.
#include "node/DropFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Bounds what a wrong path can make the door load. A file of exactly 65536 bytes is still
// accepted; one byte more is refused.
constexpr size_t kLargestDropFile = size_t{64} * 1024;
constexpr std::string_view kDropFileName = "DOOR32.SYS";

// Returns a view into the same characters, so the text behind it must outlive the result. CR is
// cut only at the back, where a CR LF line leaves it: "2\r" becomes "2".
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The value as a message may quote it: printable ASCII, the rest as \xNN,
// at most 24 characters.
std::string Quoted(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    // The limit counts bytes of the input, not of the result: 24 unprintable bytes come out as 96
    // characters, before the dots.
    for (size_t i = 0; i < text.size() && i < 24; ++i) {
        // Unsigned, because a byte from 0x80 up could be negative as a plain char, and shifting it
        // would index outside kHex.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The quote and the backslash are written as \x22 and \x5C too, so a value cannot seem to
        // end early or imitate an escape.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (text.size() > 24)
        out += "...";
    return out + "\"";
}

Door32Link Refused(std::string reason) {
    Door32Link link;
    link.error = std::move(reason);
    return link;
}

// Folds only ASCII letters and so does not depend on the locale.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// The name of the drop file in `dir`, in the case it has there; "" when
// there is none, with errno set when the directory cannot be read.
std::string FindInDirectory(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return {};
    std::string found;
    // readdir returns null both at the end and on an error, and only the error sets errno; it must
    // be 0 beforehand to tell them apart.
    errno = 0;
    while (dirent* entry = readdir(d)) {
        // If names differing only in case exist side by side, the first one readdir yields wins,
        // and that order is not defined.
        if (SameIgnoringCase(entry->d_name, kDropFileName)) {
            found = entry->d_name;
            break;
        }
    }
    // Saved before closedir, which may change errno. A match reports 0, so the caller sees an
    // error only along with an empty name.
    const int error = errno;
    closedir(d);
    errno = found.empty() ? error : 0;
    return found;
}

// The whole file, or false with the reason.
bool ReadSmallFile(const std::string& path, std::string& text, std::string& why) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The type is checked only afterwards, on the open
    // descriptor, so the file checked is the file read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why = "open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = path + ": not a plain file";
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = "read " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
        // Counted as the bytes arrive rather than taken from st_size, so a file that grows during
        // the read is stopped as well, at most one buffer past the limit.
        if (text.size() > kLargestDropFile) {
            close(fd);
            why = path + ": larger than a drop file can be";
            return false;
        }
    }
    close(fd);
    return true;
}

}  // namespace

Door32Link ParseDoor32(std::string_view text) {
    std::vector<std::string_view> lines;
    // Stops after two lines: "2\r\n5\r\n38400" gives "2" and "5", and the rest is never looked at.
    // A last line without LF still counts.
    while (!text.empty() && lines.size() < 2) {
        const size_t end = text.find('\n');
        lines.push_back(Trim(text.substr(0, end)));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    // Only a text of no bytes gets here; a lone LF gives one empty line, which is refused below as
    // a comm type.
    if (lines.empty())
        return Refused("the file is empty");
    Door32Link link;
    if (lines[0] == "0")
        link.type = Door32CommType::Local;
    else if (lines[0] == "1")
        link.type = Door32CommType::Serial;
    else if (lines[0] == "2")
        link.type = Door32CommType::Telnet;
    else
        return Refused("line 1: comm type " + Quoted(lines[0]) +
                       " is not 0 (local), 1 (serial) or 2 (telnet)");
    if (link.type != Door32CommType::Local) {
        if (lines.size() < 2 || lines[1].empty())
            return Refused("line 2: no comm or socket handle");
        long value = 0;
        for (char c : lines[1]) {
            // Tested before the multiplication to keep value bounded. With INT_MAX 2147483647,
            // 214748364 may take one more digit; a final 9 makes 2147483649, which the check after
            // the loop refuses. Signs and inner blanks are refused, while leading zeros pass:
            // "005" is 5.
            if (c < '0' || c > '9' || value > INT_MAX / 10)
                return Refused("line 2: handle " + Quoted(lines[1]) +
                               " is not a descriptor number");
            value = value * 10 + (c - '0');
        }
        if (value > INT_MAX)
            return Refused("line 2: handle " + Quoted(lines[1]) + " is not a descriptor number");
        link.handle = static_cast<int>(value);
    }
    // Set only once everything has passed; Refused builds a fresh link, so a refusal never carries
    // a half-read type or handle.
    link.ok = true;
    return link;
}

Door32File ReadDoor32File(std::string dropPath) {
    Door32File file;
    while (!dropPath.empty() && dropPath.back() == '\\') dropPath.pop_back();
    // A path made up of backslashes alone ends here too.
    if (dropPath.empty()) {
        file.link = Refused("no drop file path: start the door with /D<directory of DOOR32.SYS>");
        return file;
    }
    struct stat st {};
    if (stat(dropPath.c_str(), &st) != 0) {
        file.link = Refused(dropPath + " (the /D path): " + std::strerror(errno));
        return file;
    }
    std::string path = dropPath;
    // Anything but a directory is taken as the drop file itself, whatever its name; ReadSmallFile
    // then turns away what is not a regular file.
    if (S_ISDIR(st.st_mode)) {
        const std::string name = FindInDirectory(dropPath);
        if (name.empty()) {
            // Relies on the errno FindInDirectory left, so no call that may change it can come
            // between the two.
            file.link = Refused(errno != 0 ? "search " + dropPath + ": " + std::strerror(errno)
                                           : "no DOOR32.SYS in " + dropPath + " (the /D path)");
            return file;
        }
        path = dropPath + (dropPath.back() == '/' ? "" : "/") + name;
    }
    file.path = path;
    std::string text;
    std::string why;
    if (!ReadSmallFile(path, text, why)) {
        file.link = Refused(why);
        return file;
    }
    // ParseDoor32 knows no file name, so the path is put in front of its reason here; the reasons
    // from ReadSmallFile already contain it.
    file.link = ParseDoor32(text);
    if (!file.link.ok)
        file.link.error = path + ": " + file.link.error;
    return file;
}

namespace {

// What a descriptor that is not the caller's line is, for the refusal.
const char* KindOfDescriptor(mode_t mode) {
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device that is no terminal";
    if (S_ISBLK(mode))
        return "a block device";
    return "no file the door knows";
}

}  // namespace

std::string Door32HandleProblem(const Door32Link& link) {
    if (link.type == Door32CommType::Local)
        return {};
    struct stat st {};
    // A number nothing is open at is refused now, in the words the port's
    // open uses: the door may open a file of its own at it next.
    if (fstat(link.handle, &st) != 0)
        return "use fd:" + std::to_string(link.handle) + ": " + std::strerror(errno);
    const std::string handle = "handle " + std::to_string(link.handle);
    const int flags = fcntl(link.handle, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) != 0)
        return handle + " is a descriptor of the door's own, not one the BBS left open";
    const bool telnet = link.type == Door32CommType::Telnet;
    // Each type has just its own test, so a socket given as a serial line is refused, and so is a
    // terminal given as telnet.
    if (telnet ? S_ISSOCK(st.st_mode) : isatty(link.handle) == 1)
        return {};
    return handle + " is " + KindOfDescriptor(st.st_mode) + ", not " +
           (telnet ? "a socket (comm type 2, telnet)" : "a terminal (comm type 1, serial)");
}

std::string Door32LinkText(const Door32Link& link) {
    switch (link.type) {
        case Door32CommType::Local:
            return "local call";
        case Door32CommType::Serial:
            return "serial line, handle " + std::to_string(link.handle);
        case Door32CommType::Telnet:
            return "telnet socket, handle " + std::to_string(link.handle);
    }
    // Reached only when the type holds a value outside the enumeration.
    return {};
}
