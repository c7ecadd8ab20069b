// Offers the node's console to monitors once the caller and his port are
// known, so that zevur-monitor can list, watch and drive the call.
#pragma once

#include <string>

#include "link/PortBinding.h"
#include "node/Settings.h"

struct Call;

// How the caller's port reaches him, as the listing shows it: "local" for
// port 0, else what its binding names ("stdio", "fd:3", a device).
std::string MonitorLinkText(const PortBinding& binding);
// Starts the console's monitor socket for DoorState's node, caller and port
// (`binding`), where and as the settings say; a socket that cannot be
// offered is a warning in the call log, never a reason to stop the call.
// Returns whether the socket is offered.
bool OfferConsoleToMonitors(Call& call, const Settings& settings, const PortBinding& binding);
// The same for a call whose caller is on a port: the socket is made at the
// call's first wait (MakePendingMonitorOffer), after the first screen has
// gone to the caller, so that his first byte waits for none of it. A monitor
// that attaches then is sent the whole screen, as any monitor is.
void OfferConsoleToMonitorsAtFirstWait(Call& call, const Settings& settings,
                                       const PortBinding& binding);
// Makes the socket that OfferConsoleToMonitorsAtFirstWait left; nothing when
// there is none left to make.
void MakePendingMonitorOffer(Call& call);
