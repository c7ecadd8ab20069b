// Texts that name the cause of a failure: the system's reason for an errno
// (the English text, whatever the locale, so that logs read the same on
// every node) and the program's own reasons for its own error numbers.
#include "os/FailureText.h"

#include <errno.h>
#include <string.h>

#include "os/ErrorNumbers.h"
#include "os/FileSystemType.h"

std::string ReasonText(int code) {
    switch (code) {
        case kErrorReadPastEnd:
            return "read past the end of the file";
        case kErrorBadNumber:
            return "a number line holds no number";
        default:
            break;
    }
    const char* text = strerrordesc_np(code);
    if (text == nullptr)
        return "error " + std::to_string(code);
    return text;
}

std::string DescribeFailure(std::string_view operation, std::string_view name, int code) {
    std::string line(operation);
    if (!name.empty()) {
        line += ' ';
        line += name;
    }
    line += ": ";
    line += ReasonText(code);
    // A handle that went stale: another host changed the file under this
    // one, which a shared directory set up as the README says prevents.
    if (code == ESTALE)
        line += " (the game directory is shared between hosts: see " +
                std::string(kSeveralHostsSection) + ")";
    return line;
}
