// Which binding ZEVUR_COM<n> names for a port, without opening anything.
#include <cstdlib>
#include <string>

#include "link/Link.h"
#include "link/LinkState.h"
#include "link/PortBinding.h"

const char* LinkBindingOf(int port) {
    if (port <= 0) {
        return nullptr;
    }
    std::string name = "ZEVUR_COM" + std::to_string(port);
    return getenv(name.c_str());
}
LinkKind LinkKindForPort(int port) {
    const PortBinding binding = PortBindingOf(port);
    switch (binding.kind) {
        case BindingKind::Stdio:
            return LinkKind::Stdio;
        case BindingKind::Descriptor:
            return LinkKind::Descriptor;
        case BindingKind::Device:
            return LinkKind::Serial;
        case BindingKind::Invalid:
            // Named as a descriptor, refused when it is opened.
            if (binding.value.rfind("fd:", 0) == 0)
                return LinkKind::Descriptor;
            break;
        case BindingKind::None:
            break;
    }
    return LinkKind::Closed;
}
