// What the variable ZEVUR_COM<n> binds COM port n to, read without opening
// anything: "stdio", "fd:<k>", or a device path with options
// (",nocarrier": the line has no DCD, carrier counts as present; ",noflow":
// no RTS/CTS handshake), or, unset, the default device /dev/ttyS<n-1>.
// A value that is none of these is kept with the reason it is refused, so
// that the failed open can say what was wrong and where it came from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/UucpLock.h"

enum class BindingKind { None, Stdio, Descriptor, Device, Invalid };

struct PortBinding {
    int port = 0;  // the COM port's number, 0 for the local console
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
    // What the port's companion settings say: ZEVUR_CHARSET<n> (unset: none)
    // and where a serial line's UUCP lock goes (ZEVUR_UUCP_LOCK_DIR).
    std::optional<std::string> charset;
    std::string uucpLockDir = kDefaultUucpLockDir;
};

// The value of ZEVUR_COM<n> that takes the caller's link from DOOR32.SYS.
inline constexpr const char* kDropFileBinding = "door32";

// `value` is the variable's value, null when unset. Port 0 (or below) is
// the local console and binds nothing.
PortBinding ParsePortBinding(int port, const char* value);
// How the port was chosen, for messages: "ZEVUR_COM1=/dev/ttyUSB9",
// "default for COM1, ZEVUR_COM1 unset", or the binding's own origin.
std::string PortBindingOrigin(const PortBinding& binding);
// n of a port setting's name `prefix`<n> exactly as the door builds it
// ("ZEVUR_COM1", "ZEVUR_CHARSET12": n from 1, no leading zero); nothing for
// any other name.
std::optional<int> PortOfSetting(std::string_view name, std::string_view prefix);
