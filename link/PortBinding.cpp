// Reading a port binding: the value up to the first ',' names the link, the
// words after it are options of a device binding.
#include "link/PortBinding.h"

#include <climits>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Accepts plain decimal digits only, so a sign, a space or an empty text fails, and `number` is
// written only on success. The limit is tested after each digit: 2147483647 passes, 2147483648 is
// refused, and a long run of digits stops before `value` can grow further.
bool ParseNumber(std::string_view digits, int* number) {
    if (digits.empty())
        return false;
    long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        if (value > INT_MAX)
            return false;
    }
    *number = static_cast<int>(value);
    return true;
}

// Overrides whatever kind was set before. Fields already filled in, such as `device` or
// `noCarrier`, stay as they are, so readers must look at `kind` first.
void Refuse(PortBinding& binding, std::string reason) {
    binding.kind = BindingKind::Invalid;
    binding.error = std::move(reason);
}

// The options after the device path; false (and the binding refused) at
// the first unknown one.
bool ReadDeviceOptions(PortBinding& binding, std::string_view options) {
    while (!options.empty()) {
        // With "nocarrier,noflow" the first pass takes "nocarrier" and leaves "noflow"; the second
        // finds no comma, takes the rest and empties `options`. A trailing comma is therefore
        // accepted, while two commas in a row give an empty word, which is refused.
        size_t comma = options.find(',');
        std::string_view word = options.substr(0, comma);
        options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
        if (word == "nocarrier") {
            binding.noCarrier = true;
        } else if (word == "noflow") {
            binding.noFlow = true;
        } else {
            Refuse(binding, "unknown option '" + std::string(word) +
                                "' (a device takes ,nocarrier and ,noflow)");
            return false;
        }
    }
    return true;
}

}  // namespace

PortBinding ParsePortBinding(int port, const char* value) {
    PortBinding binding;
    // The kind stays None and `variable` stays empty here.
    if (port <= 0)
        return binding;
    binding.port = port;
    binding.variable = "ZEVUR_COM" + std::to_string(port);
    if (value == nullptr) {
        binding.kind = BindingKind::Device;
        binding.isDefault = true;
        // COM ports count from 1 and ttyS devices from 0, so COM1 gives /dev/ttyS0.
        binding.device = "/dev/ttyS" + std::to_string(port - 1);
        return binding;
    }
    binding.value = value;
    // The views below point into `binding.value`, which must not change while they are in use.
    std::string_view text = binding.value;
    size_t comma = text.find(',');
    std::string_view head = text.substr(0, comma);
    std::string_view options =
        comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (head == "stdio" || head.substr(0, 3) == "fd:") {
        // Tests for the comma itself, not for option text, so "stdio," is refused as well.
        if (comma != std::string_view::npos) {
            Refuse(binding, "options are for a device path only");
        } else if (head == "stdio") {
            binding.kind = BindingKind::Stdio;
        } else if (ParseNumber(head.substr(3), &binding.descriptor)) {
            binding.kind = BindingKind::Descriptor;
        } else {
            Refuse(binding, "fd: takes the number of an open descriptor");
        }
        return binding;
    }
    if (!head.empty() && head[0] == '/') {
        binding.kind = BindingKind::Device;
        binding.device = std::string(head);
        // The result can be ignored: on an unknown option the binding has already been turned from
        // Device into Invalid.
        ReadDeviceOptions(binding, options);
        return binding;
    }
    // Compares the whole text rather than `head`, so "door32,noflow" falls through to the general
    // refusal.
    if (text == kDropFileBinding) {
        // Until the start-up has read the drop file and set the binding.
        Refuse(binding, "door32: the link comes from DOOR32.SYS, which is not read yet");
        return binding;
    }
    Refuse(binding,
           "not a binding: use stdio, fd:<n>, door32 or a device path such as /dev/ttyUSB0");
    return binding;
}

std::string PortBindingOrigin(const PortBinding& binding) {
    if (!binding.origin.empty())
        return binding.origin;
    if (binding.isDefault)
        return "default for COM" + binding.variable.substr(9) + ", " + binding.variable + " unset";
    return binding.variable + "=" + binding.value;
}

std::optional<int> PortOfSetting(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size());
    int port = 0;
    // Refusing a leading zero rules out port 0 and gives each port one spelling: "ZEVUR_COM12"
    // yields 12, "ZEVUR_COM012" nothing.
    if (digits.empty() || digits[0] == '0' || !ParseNumber(digits, &port))
        return std::nullopt;
    return port;
}
