// Where the caller connects from, as the server in front of the door hands
// it over: a WebSocket server's REMOTE_ADDR and REMOTE_PORT (the CGI
// names), or sshd's SSH_CLIENT ("address port local-port"). For the call
// log only; a value that is no address is left out.
#pragma once

#include <optional>
#include <string>

// "127.0.0.1:41234", "[::1]:41234" or "" when none was handed over (or what
// was is not an address and a port).
std::string CallerAddress(const std::optional<std::string>& remoteAddr,
                          const std::optional<std::string>& remotePort,
                          const std::optional<std::string>& sshClient);
