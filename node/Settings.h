// The door's settings, read once at the start into one value: the program's
// arguments (the node, the drop path) and every variable of the environment
// the door reads (ZEVUR_* and XDG_RUNTIME_DIR). Nothing else in the door
// reads the environment, but for the console's terminal description (TERM),
// which curses itself reads from there; each room gets what it needs from
// here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/PortBinding.h"
#include "node/DropFile.h"
#include "node/SettingNames.h"

struct Settings {
    // The arguments after the program's name, as given.
    std::vector<std::string> arguments;
    // The call's node: the /N switch's (low 8 bits of its number, the last
    // one wins, 0 without one) until the node is taken, then the one taken
    // (a node of ZEVUR_NODES).
    uint8_t node = 0;
    // The last /D switch's value as given ("" without one).
    std::string dropPath;

    std::optional<std::string> nodes;           // ZEVUR_NODES
    std::map<int, std::string> bindings;        // ZEVUR_COM<n>, exactly so named
    std::map<int, std::string> charsets;        // ZEVUR_CHARSET<n>
    std::optional<std::string> console;         // ZEVUR_CONSOLE
    std::optional<std::string> log;             // ZEVUR_LOG
    std::optional<std::string> screenDump;      // ZEVUR_SCREEN_DUMP
    std::optional<std::string> uucpLockDir;     // ZEVUR_UUCP_LOCK_DIR
    std::optional<std::string> monitor;         // ZEVUR_MONITOR
    std::optional<std::string> monitorDir;      // ZEVUR_MONITOR_DIR
    std::optional<std::string> runtimeDir;      // XDG_RUNTIME_DIR
    std::optional<std::string> sharedFs;        // ZEVUR_SHARED_FS
    std::optional<std::string> sharedLockWait;  // ZEVUR_SHARED_LOCK_WAIT
    // What the server in front says of the caller (node/CallerAddress.h).
    std::optional<std::string> remoteAddr;  // REMOTE_ADDR
    std::optional<std::string> remotePort;  // REMOTE_PORT
    std::optional<std::string> sshClient;   // SSH_CLIENT

    // Names that come close to one of these without being it, and the
    // settings no start can run with, one text each: a near-miss of an unset
    // ZEVUR_COM<n>, a ZEVUR_COM<n> whose value is no binding, and a
    // ZEVUR_SHARED_LOCK_WAIT that is no wait.
    std::vector<MisspelledSetting> misspelled;
    std::vector<std::string> stops;
    // Standard error is the caller's link (StandardErrorIsCallersLink): the
    // door's diagnostics never go there.
    bool standardErrorIsLink = false;
};

// Reads `arguments` (after the program's name) and `environment`
// (NAME=value strings, null-terminated).
Settings ReadSettings(std::vector<std::string> arguments, char* const* environment);

// A setting's text as the C interfaces below take it: null when unset.
inline const char* OptionalText(const std::optional<std::string>& value) {
    return value ? value->c_str() : nullptr;
}

// Whether some ZEVUR_COM<n> is "stdio": standard output may be the
// caller's link.
bool BindsStdio(const Settings& settings);

// The binding of every ZEVUR_COM<n> that is set, lowest port first (for
// the busy line, before any game info names a port).
std::vector<PortBinding> BoundPortBindings(const Settings& settings);

// The caller's port as the start-up opens it, decided once: the binding of
// COM `port` (the game info's) with its character set and lock directory;
// for "door32", the link DOOR32.SYS in the /D path names.
struct CallerPort {
    PortBinding binding;
    // Only for door32: the drop file read (its path, and its link or why
    // it gives none); the console's report line; a comm type 0 call, which
    // has no port at all.
    std::optional<Door32File> dropFile;
    std::string reportLine;
    bool localCall = false;
};
CallerPort ResolveCallerPort(const Settings& settings, int port);
