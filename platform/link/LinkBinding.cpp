// Which binding ZEVUR_COM<n> names for a port, without opening anything.
#include <cstdlib>
#include <string>

#include "platform/link/Link.h"
#include "platform/link/LinkState.h"

// Reads the port's environment variable afresh on each call and sorts its text into a link kind by
// exact word or prefix.
const char* LinkBindingOf(int port) {
    if (port <= 0) {
        return nullptr;
    }
    std::string name = "ZEVUR_COM" + std::to_string(port);
    return getenv(name.c_str());
}
LinkKind LinkKindForPort(int port) {
    // Must precede the null test below, or port 0 would count as serial.
    if (port <= 0) {
        return LinkKind::Closed;
    }
    const char* binding = LinkBindingOf(port);
    if (binding == nullptr) {
        return LinkKind::Serial;
    }
    std::string value = binding;
    if (value == "stdio") {
        return LinkKind::Stdio;
    }
    // Only the prefix counts: "fd:x" is still Descriptor.
    if (value.rfind("fd:", 0) == 0) {
        return LinkKind::Descriptor;
    }
    if (!value.empty() && value[0] == '/') {
        return LinkKind::Serial;
    }
    // Set but empty ends here, unlike unset.
    return LinkKind::Closed;
}
