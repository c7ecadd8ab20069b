// The caller's address from the variables of the server in front: checked
// to be an IP address and a port before it reaches the log, since anyone
// who can start the door may set them.
#include "node/CallerAddress.h"

#include <string_view>

namespace {

constexpr size_t kMaxAddress = 45;  // the longest IPv6 text form
constexpr size_t kMaxPort = 5;

bool IsAddress(std::string_view text) {
    if (text.empty() || text.size() > kMaxAddress)
        return false;
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '.' && c != ':')
            return false;
    }
    return true;
}

bool IsPort(std::string_view text) {
    if (text.empty() || text.size() > kMaxPort)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string Joined(std::string_view address, std::string_view port) {
    if (!IsAddress(address) || !IsPort(port))
        return {};
    const bool v6 = address.find(':') != std::string_view::npos;
    return (v6 ? "[" + std::string(address) + "]" : std::string(address)) + ":" + std::string(port);
}

}  // namespace

std::string CallerAddress(const std::optional<std::string>& remoteAddr,
                          const std::optional<std::string>& remotePort,
                          const std::optional<std::string>& sshClient) {
    if (remoteAddr && remotePort)
        return Joined(*remoteAddr, *remotePort);
    if (sshClient) {
        const std::string_view text = *sshClient;
        const size_t first = text.find(' ');
        if (first == std::string_view::npos)
            return {};
        const size_t second = text.find(' ', first + 1);
        return Joined(text.substr(0, first), text.substr(first + 1, second == std::string_view::npos
                                                                        ? std::string_view::npos
                                                                        : second - first - 1));
    }
    return {};
}
