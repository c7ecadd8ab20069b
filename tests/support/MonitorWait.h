// Waiting for a door to offer its monitor socket. The door makes the socket
// at its first wait, just after its first screen is out, so a test that saw
// the prompt waits for the node to answer before it lists or attaches.
#pragma once

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "monitor/MonitorClient.h"
#include "monitor/MonitorPath.h"

namespace doortest {

// Whether node `node` of the game in `gameDir` answers on its socket in
// `socketDir` by `deadline`.
inline bool WaitForMonitorNode(const std::string& socketDir, const std::string& gameDir, int node,
                               std::chrono::steady_clock::time_point deadline) {
    const std::optional<std::string> key = GameDirKeyOf(gameDir);
    if (!key)
        return false;
    for (;;) {
        std::string why;
        for (const MonitorNode& listed : ListMonitorNodes(socketDir, *key, why))
            if (listed.info.node == node)
                return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        usleep(2000);
    }
}

}  // namespace doortest
