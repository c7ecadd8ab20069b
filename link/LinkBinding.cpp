// Which binding ZEVUR_COM<n> names for a port, without opening anything.
#include "link/Link.h"
#include "link/LinkState.h"
#include "link/PortBinding.h"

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
