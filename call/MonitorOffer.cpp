// The call's details for the monitor listing, and the start of the socket.
#include "call/MonitorOffer.h"

#include "call/DoorState.h"
#include "console/Console.h"
#include "link/PortBinding.h"
#include "monitor/MonitorServer.h"
#include "os/CallLog.h"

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
    return binding.value;
}

bool OfferConsoleToMonitors() {
    MonitorCallInfo info;
    info.node = DoorState.Node;
    info.caller = DoorState.UserName;
    info.link = MonitorLinkText(DoorState.ComPort);
    const std::string why = MonitorServerStart(info);
    if (!why.empty()) {
        CallLogWrite("warning: no monitor socket: " + why);
    }
    return !MonitorServerPath().empty();
}
