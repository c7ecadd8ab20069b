// Near-miss setting names. A name is compared with the names the door reads
// after upper-casing it and dropping '_' and '-', and then allowing one
// wrong, missing, extra or swapped letter; a port binding's number is kept
// apart, so ZEVUR_COM_12 is taken for ZEVUR_COM12.
#include "node/SettingNames.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "link/PortBinding.h"

namespace {

struct KnownSetting {
    std::string_view squeezed;  // upper case without '_' and '-'
    std::string_view name;
};

constexpr std::array<KnownSetting, 10> kKnownSettings = {{
    {"ZEVURCONSOLE", "ZEVUR_CONSOLE"},
    {"ZEVURLOG", "ZEVUR_LOG"},
    {"ZEVURSCREENDUMP", "ZEVUR_SCREEN_DUMP"},
    {"ZEVURUUCPLOCKDIR", "ZEVUR_UUCP_LOCK_DIR"},
    {"ZEVURMONITOR", "ZEVUR_MONITOR"},
    {"ZEVURMONITORDIR", "ZEVUR_MONITOR_DIR"},
    {"ZEVURNODES", "ZEVUR_NODES"},
    {"ZEVURSHAREDFS", "ZEVUR_SHARED_FS"},
    {"ZEVURCOM", "ZEVUR_COM<n>"},
    {"ZEVURCHARSET", "ZEVUR_CHARSET<n>"},
}};

// Settings of one port each: the name, then the port number.
constexpr std::array<KnownSetting, 2> kPortSettings = {{
    {"ZEVURCOM", "ZEVUR_COM"},
    {"ZEVURCHARSET", "ZEVUR_CHARSET"},
}};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// ZEVUR_COM<n> (or another port setting) exactly as the door builds it: n
// from 1 up, no leading zero.
bool IsPortSetting(std::string_view name) {
    for (const KnownSetting& setting : kPortSettings) {
        if (name.substr(0, setting.name.size()) != setting.name)
            continue;
        std::string_view number = name.substr(setting.name.size());
        if (number.empty() || number[0] == '0')
            continue;
        bool digits = true;
        for (char c : number) digits = digits && IsDigit(c);
        if (digits)
            return true;
    }
    return false;
}

bool IsKnown(std::string_view name) {
    if (IsPortSetting(name))
        return true;
    for (const KnownSetting& known : kKnownSettings)
        if (known.name == name)
            return true;
    return false;
}

std::string Squeeze(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '_' || c == '-')
            continue;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// At most one edit (replace, insert, delete, or swap of neighbours) apart.
bool WithinOneEdit(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    if (a.size() == b.size()) {
        size_t first = 0;
        while (a[first] == b[first]) ++first;
        if (a.substr(first + 1) == b.substr(first + 1))
            return true;
        return first + 1 < a.size() && a[first] == b[first + 1] && a[first + 1] == b[first] &&
               a.substr(first + 2) == b.substr(first + 2);
    }
    if (a.size() + 1 == b.size())
        std::swap(a, b);
    if (b.size() + 1 != a.size())
        return false;
    size_t first = 0;
    while (first < b.size() && a[first] == b[first]) ++first;
    return a.substr(first + 1) == b.substr(first);
}

// The name the door reads that `name` comes close to, or "".
std::string Meant(std::string_view name) {
    const std::string squeezed = Squeeze(name);
    if (squeezed.size() < 5 || squeezed.substr(0, 3) != "ZEV")
        return {};
    size_t digits = squeezed.size();
    while (digits > 0 && IsDigit(squeezed[digits - 1])) --digits;
    if (digits < squeezed.size()) {
        std::string_view head = std::string_view(squeezed).substr(0, digits);
        std::string_view number = std::string_view(squeezed).substr(digits);
        while (number.size() > 1 && number[0] == '0') number.remove_prefix(1);
        for (const KnownSetting& setting : kPortSettings)
            if (WithinOneEdit(head, setting.squeezed))
                return std::string(setting.name) + std::string(number);
        return {};
    }
    for (const KnownSetting& known : kKnownSettings)
        if (WithinOneEdit(squeezed, known.squeezed))
            return std::string(known.name);
    return {};
}

}  // namespace

std::vector<MisspelledSetting> MisspelledSettings(char* const* environment) {
    std::vector<MisspelledSetting> found;
    for (char* const* e = environment; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry = *e;
        std::string_view name = entry.substr(0, entry.find('='));
        if (IsKnown(name))
            continue;
        std::string meant = Meant(name);
        if (!meant.empty())
            found.push_back({std::string(name), std::move(meant)});
    }
    return found;
}

std::string MisspelledSettingWarning(const MisspelledSetting& setting) {
    std::string text = "environment variable " + setting.name + " is not read (the door reads ";
    // Port 0 is the local console: no setting of a port is read for it.
    for (const KnownSetting& port : kPortSettings) {
        if (setting.meant == std::string(port.name) + "0")
            return text + std::string(port.name) + "1 and up; port 0 is the local console)";
    }
    return text + setting.meant + ")";
}

namespace {

// The value `name` has in `environment`, or null.
const char* ValueIn(char* const* environment, std::string_view name) {
    for (char* const* e = environment; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry = *e;
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
            entry[name.size()] == '=')
            return *e + name.size() + 1;
    }
    return nullptr;
}

// n of a port binding's name ZEVUR_COM<n>, n from 1; 0 for any other name.
int PortOfBinding(std::string_view name) {
    constexpr std::string_view kPrefix = "ZEVUR_COM";
    if (name.substr(0, kPrefix.size()) != kPrefix || name.size() == kPrefix.size())
        return 0;
    int port = 0;
    for (char c : name.substr(kPrefix.size())) {
        if (!IsDigit(c) || port > 100000)
            return 0;
        port = port * 10 + (c - '0');
    }
    return port;
}

}  // namespace

std::vector<std::string> SettingsThatStopTheStart(char* const* environment) {
    std::vector<std::string> found;
    for (const MisspelledSetting& setting : MisspelledSettings(environment)) {
        const int port = PortOfBinding(setting.meant);
        if (port <= 0 || ValueIn(environment, setting.meant) != nullptr)
            continue;
        const PortBinding fallback = ParsePortBinding(port, nullptr);
        found.push_back(setting.name + " is set, but the door reads " + setting.meant +
                        ", which is unset: COM" + std::to_string(port) +
                        " would take its default device " + fallback.device);
    }
    for (int port : BoundPorts(environment)) {
        const std::string variable = "ZEVUR_COM" + std::to_string(port);
        const char* value = ValueIn(environment, variable);
        // door32 is a binding; the drop file it names is read with the port.
        if (value == nullptr || std::strcmp(value, kDropFileBinding) == 0)
            continue;
        const PortBinding binding = ParsePortBinding(port, value);
        if (binding.kind == BindingKind::Invalid)
            found.push_back(variable + "=" + value + ": " + binding.error);
    }
    return found;
}
