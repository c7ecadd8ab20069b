// Offers the node's console to monitors once the caller and his port are
// known, so that zevur-monitor can list, watch and drive the call.
#pragma once

#include <string>

// How COM port `port` reaches the caller, as the listing shows it: "local"
// for port 0, else what ZEVUR_COM<port> binds ("stdio", "fd:3", a device).
std::string MonitorLinkText(int port);
// Starts the console's monitor socket for DoorState's node, caller and port;
// a socket that cannot be offered is a warning in the call log, never a
// reason to stop the call. Returns whether the socket is offered.
bool OfferConsoleToMonitors();
