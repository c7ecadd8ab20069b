// Near-miss setting names. A name is compared with the names the door reads
// after upper-casing it and dropping '_' and '-', and then allowing one
// wrong, missing, extra or swapped letter; a port binding's number is kept
// apart, so ZEVUR_COM_12 is taken for ZEVUR_COM12.
#include "node/SettingNames.h"

#include <array>
#include <string_view>
#include <utility>

namespace {

struct KnownSetting {
    std::string_view squeezed;  // upper case without '_' and '-'
    std::string_view name;
};

constexpr std::array<KnownSetting, 11> kKnownSettings = {{
    {"ZEVURCONSOLE", "ZEVUR_CONSOLE"},
    {"ZEVURLOG", "ZEVUR_LOG"},
    {"ZEVURSCREENDUMP", "ZEVUR_SCREEN_DUMP"},
    {"ZEVURUUCPLOCKDIR", "ZEVUR_UUCP_LOCK_DIR"},
    {"ZEVURMONITOR", "ZEVUR_MONITOR"},
    {"ZEVURMONITORDIR", "ZEVUR_MONITOR_DIR"},
    {"ZEVURNODES", "ZEVUR_NODES"},
    {"ZEVURSHAREDFS", "ZEVUR_SHARED_FS"},
    {"ZEVURSHAREDLOCKWAIT", "ZEVUR_SHARED_LOCK_WAIT"},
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
// from 1 up, no leading zero, of any length (a name of a port beyond the
// numbers the door uses is still no misspelling).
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
