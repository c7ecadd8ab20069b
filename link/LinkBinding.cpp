// Which kind of link a port binding names, without opening anything.
#include "link/Link.h"
#include "link/PortBinding.h"

LinkKind LinkKindOf(const PortBinding& binding) {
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
