// Diagnostics on standard error, kept off the caller's link.
#include "link/StandardError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "link/PortBinding.h"

namespace {

// Compares device and inode numbers, so duplicated descriptors match, and so do separate opens of
// one file. If either descriptor is closed, fstat fails and the answer is false.
bool SameFile(int a, int b) {
    struct stat x;
    struct stat y;
    return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace

bool StandardErrorIsCallersLink(char* const* environment) {
    static constexpr char kPrefix[] = "ZEVUR_COM";
    for (char* const* e = environment; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, kPrefix, sizeof kPrefix - 1) != 0)
            continue;
        const char* equals = std::strchr(*e, '=');
        if (equals == nullptr)
            continue;
        // The port number given does not affect the kind; it only has to be above 0, or the value
        // would not be read at all.
        const PortBinding binding = ParsePortBinding(1, equals + 1);
        // Either direction is enough, since input and output may be different files.
        if (binding.kind == BindingKind::Stdio && (SameFile(2, 0) || SameFile(2, 1)))
            return true;
        if (binding.kind == BindingKind::Descriptor && SameFile(2, binding.descriptor))
            return true;
    }
    return false;
}

bool StandardErrorTakesDiagnostics(int consoleFd) {
    // F_GETFL fails when descriptor 2 is not open.
    if (fcntl(2, F_GETFL) < 0 || StandardErrorIsCallersLink(environ))
        return false;
    return consoleFd < 0 || !SameFile(2, consoleFd);
}

void WriteToStandardError(std::string_view line) {
    std::string text(line);
    text += '\n';
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part: if 10 of 25 bytes go out, the next pass sends the other 15.
        ssize_t put = write(2, text.data() + done, text.size() - done);
        if (put <= 0)
            return;  // closed or full: the console and the log still have it
        done += static_cast<size_t>(put);
    }
}
