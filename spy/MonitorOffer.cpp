// The call's details for the monitor listing, and the start of the socket.
#include "spy/MonitorOffer.h"

#include "door/DoorState.h"
#include "platform/CallLog.h"
#include "platform/PortBinding.h"
#include "platform/console/Console.h"

// Describes the caller's link in a short text and hands it, with the node and user name, to the
// console's monitor offer.
std::string MonitorLinkText(int port) {
    if (port <= 0) {
        return "local";
    }
    const PortBinding binding = PortBindingOf(port);
    switch (binding.kind) {
        case BindingKind::Stdio:
            return "stdio";
        case BindingKind::Descriptor:
            return "fd:" + std::to_string(binding.descriptor);
        case BindingKind::Device:
            return binding.device;
        case BindingKind::None:
        case BindingKind::Invalid:
            break;
    }
    // With no usable kind the binding's own value is shown instead.
    return binding.value;
}

bool OfferConsoleToMonitors() {
    const std::string why = ConsoleOfferToMonitors(DoorState.Node, DoorState.UserName,
                                                   MonitorLinkText(DoorState.ComPort));
    if (!why.empty()) {
        CallLogWrite("warning: no monitor socket: " + why);
    }
    // The socket path decides the result, not the warning: an empty path means no socket is
    // offered.
    return !ConsoleMonitorPath().empty();
}
