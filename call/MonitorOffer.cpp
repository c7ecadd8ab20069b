// The call's details for the monitor listing, and the start of the socket.
#include "call/MonitorOffer.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "call/Call.h"
#include "call/DoorState.h"
#include "console/Console.h"
#include "link/PortBinding.h"
#include "monitor/MonitorPath.h"
#include "monitor/MonitorServer.h"
#include "os/CallLog.h"

// Builds one record of the node, the caller, the link text and the socket settings, and starts the
// call's monitor socket from it, either at once or later from a copy kept in the call. Both ways
// share the same two helpers, so a failed start is logged as a warning and the call goes on. A
// kept record holds the values of the moment it was stored.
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

namespace {

MonitorCallInfo OfferedCall(const Call& call, const Settings& settings,
                            const PortBinding& binding) {
    MonitorCallInfo info;
    info.node = call.door.Node;
    info.caller = call.door.UserName;
    // The binding counts only while a port is in use; with ComPort 0 a default one takes its
    // place.
    info.link = MonitorLinkText(call.door.ComPort == 0 ? PortBinding{} : binding);
    info.disabled = MonitorDisabled(OptionalText(settings.monitor));
    info.socketDir = MonitorSocketDir(OptionalText(settings.monitorDir),
                                      OptionalText(settings.runtimeDir), geteuid());
    return info;
}

void StartMonitors(Call& call, const MonitorCallInfo& info) {
    const std::string why = call.monitors.Start(info);
    if (!why.empty()) {
        CallLogWrite("warning: no monitor socket: " + why);
    }
}

}  // namespace

bool OfferConsoleToMonitors(Call& call, const Settings& settings, const PortBinding& binding) {
    StartMonitors(call, OfferedCall(call, settings, binding));
    return !call.monitors.Path().empty();
}

void OfferConsoleToMonitorsAtFirstWait(Call& call, const Settings& settings,
                                       const PortBinding& binding) {
    call.pendingMonitorOffer = OfferedCall(call, settings, binding);
}

void MakePendingMonitorOffer(Call& call) {
    if (!call.pendingMonitorOffer)
        return;
    // Moving out of an optional leaves it engaged, so the reset is what makes the offer happen
    // once; it comes before the start, and a later pass finds nothing to do.
    const MonitorCallInfo info = std::move(*call.pendingMonitorOffer);
    call.pendingMonitorOffer.reset();
    StartMonitors(call, info);
}
