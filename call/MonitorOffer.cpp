// The call's details for the monitor listing, and the start of the socket.
#include "call/MonitorOffer.h"

#include <unistd.h>

#include "call/Call.h"
#include "call/DoorState.h"
#include "console/Console.h"
#include "link/PortBinding.h"
#include "monitor/MonitorPath.h"
#include "monitor/MonitorServer.h"
#include "os/CallLog.h"

std::string MonitorLinkText(const PortBinding& binding) {
    if (binding.port <= 0) {
        return "local";
    }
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

bool OfferConsoleToMonitors(Call& call, const Settings& settings, const PortBinding& binding) {
    MonitorCallInfo info;
    info.node = call.door.Node;
    info.caller = call.door.UserName;
    info.link = MonitorLinkText(call.door.ComPort == 0 ? PortBinding{} : binding);
    info.disabled = MonitorDisabled(OptionalText(settings.monitor));
    info.socketDir = MonitorSocketDir(OptionalText(settings.monitorDir),
                                      OptionalText(settings.runtimeDir), geteuid());
    const std::string why = call.monitors.Start(info);
    if (!why.empty()) {
        CallLogWrite("warning: no monitor socket: " + why);
    }
    return !call.monitors.Path().empty();
}
