// Reading the settings: one pass over the arguments for /N and /D and one
// over the environment, then the caller's port when the game info has named
// it.
#include "node/Settings.h"

#include <array>
#include <string_view>
#include <utility>

#include "link/StandardError.h"
#include "link/UucpLock.h"
#include "node/SharedDirectory.h"
#include "os/CallLog.h"
#include "text/NumberText.h"
#include "text/ShownText.h"
#include "text/TextEdits.h"

namespace {

// The upper-cased letter of a switch ("/x..." or "-x..."), or 0 for an
// argument that is no switch.
char SwitchLetter(const std::string& arg) {
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-'))
        return 0;
    return UpperCaseText(arg.substr(1, 1))[0];
}

// The variables of one value each, and where each goes.
struct NamedSetting {
    std::string_view name;
    std::optional<std::string> Settings::*field;
};
constexpr std::array<NamedSetting, 13> kNamed = {{
    {"ZEVUR_NODES", &Settings::nodes},
    {"ZEVUR_CONSOLE", &Settings::console},
    {"ZEVUR_LOG", &Settings::log},
    {"ZEVUR_SCREEN_DUMP", &Settings::screenDump},
    {"ZEVUR_UUCP_LOCK_DIR", &Settings::uucpLockDir},
    {"ZEVUR_MONITOR", &Settings::monitor},
    {"ZEVUR_MONITOR_DIR", &Settings::monitorDir},
    {"XDG_RUNTIME_DIR", &Settings::runtimeDir},
    {"ZEVUR_SHARED_FS", &Settings::sharedFs},
    {"ZEVUR_SHARED_LOCK_WAIT", &Settings::sharedLockWait},
    {"REMOTE_ADDR", &Settings::remoteAddr},
    {"REMOTE_PORT", &Settings::remotePort},
    {"SSH_CLIENT", &Settings::sshClient},
}};

void ReadVariable(Settings& s, std::string_view name, std::string value) {
    if (const auto port = PortOfSetting(name, "ZEVUR_COM")) {
        s.bindings[*port] = std::move(value);
        return;
    }
    if (const auto port = PortOfSetting(name, "ZEVUR_CHARSET")) {
        s.charsets[*port] = std::move(value);
        return;
    }
    for (const auto& [known, field] : kNamed)
        if (name == known) {
            s.*field = std::move(value);
            return;
        }
}

// The binding of COM `port` as the environment gives it, with its
// companions.
PortBinding BindingOf(const Settings& settings, int port) {
    const auto value = settings.bindings.find(port);
    PortBinding binding =
        ParsePortBinding(port, value == settings.bindings.end() ? nullptr : value->second.c_str());
    if (const auto charset = settings.charsets.find(port); charset != settings.charsets.end())
        binding.charset = charset->second;
    binding.uucpLockDir = UucpLockDirectoryFor(OptionalText(settings.uucpLockDir));
    return binding;
}

// The settings no start can run with, one text each: a near-miss of a port
// binding ZEVUR_COM<n> (n from 1) whose real name is unset, which would leave
// the port on its default device, a ZEVUR_COM<n> whose value is no binding,
// and a lock wait that is none. Texts may hold the variables' raw bytes: the
// start shows them as file text.
std::vector<std::string> StopsOf(const Settings& s) {
    std::vector<std::string> found;
    for (const MisspelledSetting& setting : s.misspelled) {
        const std::optional<int> port = PortOfSetting(setting.meant, "ZEVUR_COM");
        if (!port || s.bindings.count(*port) != 0)
            continue;
        found.push_back(setting.name + " is set, but the door reads " + setting.meant +
                        ", which is unset: COM" + std::to_string(*port) +
                        " would take its default device " +
                        ParsePortBinding(*port, nullptr).device);
    }
    for (const auto& [port, value] : s.bindings) {
        // door32 is a binding; the drop file it names is read with the port.
        if (value == kDropFileBinding)
            continue;
        const PortBinding binding = ParsePortBinding(port, value.c_str());
        if (binding.kind == BindingKind::Invalid)
            found.push_back(binding.variable + "=" + value + ": " + binding.error);
    }
    int seconds = 0;
    if (std::string wrong = ParseSharedLockWait(OptionalText(s.sharedLockWait), seconds);
        !wrong.empty())
        found.push_back(std::move(wrong));
    return found;
}

}  // namespace

Settings ReadSettings(std::vector<std::string> arguments, char* const* environment) {
    Settings s;
    s.arguments = std::move(arguments);
    for (const std::string& arg : s.arguments) {
        const char letter = SwitchLetter(arg);
        if (letter == 'N')
            s.node = static_cast<uint8_t>(TextToLong(arg.substr(2)) & 0xFF);
        else if (letter == 'D' && UpperCaseText(arg.substr(1)) != "DEBUG")
            s.dropPath = arg.substr(2);
    }
    for (char* const* e = environment; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry = *e;
        const size_t equals = entry.find('=');
        if (equals != std::string_view::npos)
            ReadVariable(s, entry.substr(0, equals), std::string(entry.substr(equals + 1)));
    }
    s.misspelled = MisspelledSettings(environment);
    s.stops = StopsOf(s);
    s.standardErrorIsLink = StandardErrorIsCallersLink(environment);
    return s;
}

bool BindsStdio(const Settings& settings) {
    for (const auto& [port, value] : settings.bindings)
        if (value == "stdio")
            return true;
    return false;
}

std::vector<PortBinding> BoundPortBindings(const Settings& settings) {
    std::vector<PortBinding> bound;
    for (const auto& entry : settings.bindings) bound.push_back(BindingOf(settings, entry.first));
    return bound;
}

CallerPort ResolveCallerPort(const Settings& settings, int port) {
    CallerPort caller;
    caller.binding = BindingOf(settings, port);
    const auto value = settings.bindings.find(port);
    if (port <= 0 || value == settings.bindings.end() || value->second != kDropFileBinding)
        return caller;
    // door32: the port is the link that the BBS's DOOR32.SYS in the /D path
    // names: its serial line or telnet socket, an open descriptor, or (comm
    // type 0) no port at all. A drop file that is missing or malformed
    // leaves the port refused with the reason, so that it does not open and
    // says why.
    caller.dropFile = ReadDoor32File(settings.dropPath);
    const Door32File& file = *caller.dropFile;
    const std::string origin = "ZEVUR_COM" + std::to_string(port) + "=" + kDropFileBinding;
    if (!file.link.ok) {
        caller.binding.error = ShownText(file.link.error);
        caller.binding.origin = origin;
        CallLogWrite("drop file: " + caller.binding.error);
        return caller;
    }
    const std::string where = Door32LinkText(file.link) + " (" + ShownText(file.path) + ")";
    CallLogWrite("drop file: " + where);
    caller.reportLine = " \376\376\376 DOOR32.SYS : " + where;
    if (file.link.type == Door32CommType::Local) {
        caller.localCall = true;
        return caller;
    }
    PortBinding link = ParsePortBinding(port, ("fd:" + std::to_string(file.link.handle)).c_str());
    link.origin = origin + ", " + ShownText(file.path);
    link.charset = caller.binding.charset;
    link.uucpLockDir = caller.binding.uucpLockDir;
    // Right away, before the door opens anything more (which could take the
    // number): the handle must be the caller's line, never a file (ZEVUR.DAT
    // read as keys, the greeting written into it) or a descriptor of the
    // door's own.
    if (const std::string problem = Door32HandleProblem(file.link); !problem.empty()) {
        link.kind = BindingKind::Invalid;
        link.error = problem;
        CallLogWrite("drop file: " + problem);
    }
    caller.binding = std::move(link);
    return caller;
}
