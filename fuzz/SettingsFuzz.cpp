// The door's settings from the environment on any text: a port binding
// (ZEVUR_COM<n>: stdio, fd:<k>, a device path with ",nocarrier" and
// ",noflow") is one kind or refused with a reason, keeps its value as set,
// and a device binding written back from what was read reads the same; a
// character set name reads back from its own name; a name taken for a
// misspelling is one of the environment's, is never a name the door reads,
// and points to one that it does.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "link/PortBinding.h"
#include "node/SettingNames.h"
#include "text/CharacterSet.h"

namespace {

bool AllDigits(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The words after a device path, as a device binding takes them (a comma
// at the very end names no option).
bool KnownOptions(const std::string& options) {
    size_t at = 0;
    while (at < options.size()) {
        const size_t comma = std::min(options.find(',', at), options.size());
        const std::string word = options.substr(at, comma - at);
        if (word != "nocarrier" && word != "noflow")
            return false;
        at = comma + 1;
    }
    return true;
}

void CheckBinding(int port, const std::string& value) {
    const PortBinding b = ParsePortBinding(port, value.c_str());
    FUZZ_CHECK(b.variable == "ZEVUR_COM" + std::to_string(port));
    FUZZ_CHECK(b.value == value && !b.isDefault);
    FUZZ_CHECK(PortBindingOrigin(b) == b.variable + "=" + value);
    FUZZ_CHECK((b.kind == BindingKind::Invalid) == !b.error.empty());
    const size_t comma = value.find(',');
    const std::string head = value.substr(0, comma);
    switch (b.kind) {
        case BindingKind::Stdio:
            FUZZ_CHECK(value == "stdio");
            break;
        case BindingKind::Descriptor:
            FUZZ_CHECK(value.compare(0, 3, "fd:") == 0 && AllDigits(value.substr(3)));
            FUZZ_CHECK(b.descriptor >= 0 && std::stol(value.substr(3)) == b.descriptor);
            break;
        case BindingKind::Device: {
            FUZZ_CHECK(!head.empty() && head[0] == '/' && b.device == head);
            FUZZ_CHECK(comma == std::string::npos || KnownOptions(value.substr(comma + 1)));
            const std::string words = comma == std::string::npos ? "" : "," + value.substr(comma);
            FUZZ_CHECK(b.noCarrier == (words.find(",nocarrier") != std::string::npos));
            FUZZ_CHECK(b.noFlow == (words.find(",noflow") != std::string::npos));
            // The binding written back the way the sysop's manual shows it.
            const std::string again =
                b.device + (b.noCarrier ? ",nocarrier" : "") + (b.noFlow ? ",noflow" : "");
            const PortBinding c = ParsePortBinding(port, again.c_str());
            FUZZ_CHECK(c.kind == BindingKind::Device && c.device == b.device);
            FUZZ_CHECK(c.noCarrier == b.noCarrier && c.noFlow == b.noFlow);
            break;
        }
        case BindingKind::Invalid:
            FUZZ_CHECK(value != "stdio");
            break;
        case BindingKind::None:
            FUZZ_CHECK(false);  // a port from 1 up always binds something
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int port = input.ConsumeIntegralInRange<int>(1, 99);
    // Environment values are C strings: no NUL inside.
    std::string value = input.ConsumeRandomLengthString(300);
    value = value.substr(0, value.find('\0'));
    CheckBinding(port, value);

    const std::optional<CharacterSet> set = ParseCharacterSet(value);
    if (set)
        FUZZ_CHECK(ParseCharacterSet(CharacterSetName(*set)) == set);

    // The rest: environment entries, one per line.
    std::vector<std::string> entries;
    std::string rest = input.ConsumeRemainingBytesAsString();
    rest = rest.substr(0, rest.find('\0'));
    for (size_t at = 0; at <= rest.size();) {
        const size_t end = std::min(rest.find('\n', at), rest.size());
        entries.push_back(rest.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char*> environment;
    for (std::string& e : entries) environment.push_back(e.data());
    environment.push_back(nullptr);
    for (const MisspelledSetting& s : MisspelledSettings(environment.data())) {
        bool present = false;
        for (const std::string& e : entries)
            present = present || e.substr(0, e.find('=')) == s.name;
        FUZZ_CHECK(present);
        FUZZ_CHECK(s.meant.compare(0, 6, "ZEVUR_") == 0);
        const std::string warning = MisspelledSettingWarning(s);
        FUZZ_CHECK(warning.find(s.name) != std::string::npos);
        // Port 0 is the local console: the warning must not say that the
        // door reads a setting of it (the one misspelling that may be the
        // name itself).
        const std::string console = "port 0 is the local console)";
        const bool portZero =
            warning.size() >= console.size() &&
            warning.compare(warning.size() - console.size(), console.size(), console) == 0;
        FUZZ_CHECK(s.meant != s.name || portZero);
        if (portZero) {
            FUZZ_CHECK(s.meant.back() == '0');
            continue;
        }
        // What it points to is no misspelling itself.
        std::string known = s.meant + "=x";
        if (known.find('<') != std::string::npos)
            continue;  // a setting of a port: ZEVUR_COM<n>
        char* again[] = {known.data(), nullptr};
        FUZZ_CHECK(MisspelledSettings(again).empty());
    }
    return 0;
}
