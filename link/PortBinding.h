// What the variable ZEVUR_COM<n> binds COM port n to, read without opening
// anything: "stdio", "fd:<k>", or a device path with options
// (",nocarrier": the line has no DCD, carrier counts as present; ",noflow":
// no RTS/CTS handshake), or, unset, the default device /dev/ttyS<n-1>.
// A value that is none of these is kept with the reason it is refused, so
// that the failed open can say what was wrong and where it came from.
#pragma once

#include <string>
#include <vector>

enum class BindingKind { None, Stdio, Descriptor, Device, Invalid };

struct PortBinding {
    BindingKind kind = BindingKind::None;
    bool isDefault = false;  // the variable is unset
    std::string variable;    // "ZEVUR_COM1"
    std::string value;       // as set ("" when unset)
    std::string device;      // the path of a Device
    int descriptor = -1;     // k of fd:<k>
    bool noCarrier = false;
    bool noFlow = false;
    std::string error;   // why an Invalid value is refused
    std::string origin;  // how it was chosen, when not by the variable alone
};

// The value of ZEVUR_COM<n> that takes the caller's link from DOOR32.SYS.
inline constexpr const char* kDropFileBinding = "door32";

// `value` is the variable's value, null when unset. Port 0 (or below) is
// the local console and binds nothing.
PortBinding ParsePortBinding(int port, const char* value);
// The binding of `port`: the one set for it at start-up, else what this
// process's environment says.
PortBinding PortBindingOf(int port);
// Makes `binding` the binding of `port` from now on (the link that the drop
// file names in place of "door32").
void SetPortBinding(int port, PortBinding binding);
// Whether ZEVUR_COM<port> is "door32".
bool PortBindsDropFile(int port);
// How the port was chosen, for messages: "ZEVUR_COM1=/dev/ttyUSB9",
// "default for COM1, ZEVUR_COM1 unset", or the binding's own origin.
std::string PortBindingOrigin(const PortBinding& binding);
// The ports n of every ZEVUR_COM<n> that `environment` (NAME=value strings,
// null-terminated) sets, exactly so named (n from 1, no leading zero), lowest
// first.
std::vector<int> BoundPorts(char* const* environment);
