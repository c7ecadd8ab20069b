// What a value of ZEVUR_COM<n> binds the port to, and why a value is refused.
#include <gtest/gtest.h>

#include <optional>

#include "link/PortBinding.h"

namespace {

// Runs a table of setting values through ParsePortBinding and compares the whole result, so a row
// also states the fields that stay untouched: descriptor -1, an empty device, both options false.
// An absent value stands for an unset variable and an empty string for one set to nothing, and the
// two parse differently. Outside the table, one test turns parsed bindings into the text that
// tells how a port was chosen, and another reads the port number back out of a setting's name.
struct BindingCase {
    const char* test;
    std::optional<std::string> value;
    BindingKind kind;
    std::string device;
    int descriptor;
    bool noCarrier;
    bool noFlow;
    std::string error;
};

class PortBindingTest : public ::testing::TestWithParam<BindingCase> {};

TEST_P(PortBindingTest, Reads) {
    const BindingCase& c = GetParam();
    // The port is 2 in each row, which is why Unset expects /dev/ttyS1: COM numbers count from
    // one, ttyS numbers from zero.
    PortBinding b = ParsePortBinding(2, c.value ? c.value->c_str() : nullptr);
    EXPECT_EQ(b.kind, c.kind);
    EXPECT_EQ(b.device, c.device);
    EXPECT_EQ(b.descriptor, c.descriptor);
    EXPECT_EQ(b.noCarrier, c.noCarrier);
    EXPECT_EQ(b.noFlow, c.noFlow);
    EXPECT_EQ(b.error, c.error);
    EXPECT_EQ(b.variable, "ZEVUR_COM2");
    // Default means unset, not unusable: the Empty row is Invalid and still not a default.
    EXPECT_EQ(b.isDefault, !c.value.has_value());
}

// The refusal for a value that matches no accepted form. A value that starts like one, such as
// fd:x or stdio,nocarrier, gets a more specific text.
const std::string kNotABinding =
    "not a binding: use stdio, fd:<n>, door32 or a device path such as /dev/ttyUSB0";

// A refused option keeps the device already read: /dev/ttyS0,nocarier is Invalid with device
// /dev/ttyS0. The other refused rows leave the device empty.
INSTANTIATE_TEST_SUITE_P(
    Values, PortBindingTest,
    ::testing::Values(
        BindingCase{"Unset", std::nullopt, BindingKind::Device, "/dev/ttyS1", -1, false, false, ""},
        BindingCase{"Stdio", "stdio", BindingKind::Stdio, "", -1, false, false, ""},
        BindingCase{"Descriptor", "fd:9", BindingKind::Descriptor, "", 9, false, false, ""},
        BindingCase{"Device", "/dev/ttyUSB0", BindingKind::Device, "/dev/ttyUSB0", -1, false, false,
                    ""},
        BindingCase{"NoCarrier", "/dev/ttyUSB0,nocarrier", BindingKind::Device, "/dev/ttyUSB0", -1,
                    true, false, ""},
        BindingCase{"BothOptions", "/dev/ttyS0,noflow,nocarrier", BindingKind::Device, "/dev/ttyS0",
                    -1, true, true, ""},
        BindingCase{"UnknownOption", "/dev/ttyS0,nocarier", BindingKind::Invalid, "/dev/ttyS0", -1,
                    false, false,
                    "unknown option 'nocarier' (a device takes ,nocarrier and ,noflow)"},
        BindingCase{"Typo", "stdoi", BindingKind::Invalid, "", -1, false, false, kNotABinding},
        BindingCase{"UpperCase", "STDIO", BindingKind::Invalid, "", -1, false, false, kNotABinding},
        BindingCase{"Empty", "", BindingKind::Invalid, "", -1, false, false, kNotABinding},
        BindingCase{"RelativePath", "ttyUSB0", BindingKind::Invalid, "", -1, false, false,
                    kNotABinding},
        BindingCase{"BadDescriptor", "fd:x", BindingKind::Invalid, "", -1, false, false,
                    "fd: takes the number of an open descriptor"},
        BindingCase{"OptionOnStdio", "stdio,nocarrier", BindingKind::Invalid, "", -1, false, false,
                    "options are for a device path only"}),
    [](const ::testing::TestParamInfo<BindingCase>& row) { return row.param.test; });

TEST(PortBindingOrigin, SaysHowThePortWasChosen) {
    EXPECT_EQ(PortBindingOrigin(ParsePortBinding(1, nullptr)),
              "default for COM1, ZEVUR_COM1 unset");
    EXPECT_EQ(PortBindingOrigin(ParsePortBinding(1, "/dev/ttyUSB9")), "ZEVUR_COM1=/dev/ttyUSB9");
    // Port 0 has no binding, even with a value that other ports accept.
    EXPECT_EQ(ParsePortBinding(0, "stdio").kind, BindingKind::None);
}

// A port setting's name exactly as the door builds it, and nothing else.
TEST(PortOfSettingTest, ExactlyNamedFromOneWithoutLeadingZero) {
    struct Case {
        const char* name;
        const char* prefix;
        std::optional<int> port;
    } cases[] = {
        {"ZEVUR_COM1", "ZEVUR_COM", 1},      {"ZEVUR_COM3", "ZEVUR_COM", 3},
        {"ZEVUR_COM12", "ZEVUR_COM", 12},    {"ZEVUR_CHARSET4", "ZEVUR_CHARSET", 4},
        {"ZEVUR_COM01", "ZEVUR_COM", {}},    {"ZEVUR_COM0", "ZEVUR_COM", {}},
        {"zevur_com2", "ZEVUR_COM", {}},     {"ZEVUR_COM", "ZEVUR_COM", {}},
        {"ZEVUR_COMX", "ZEVUR_COM", {}},     {"ZEVUR_COM1X", "ZEVUR_COM", {}},
        {"ZEVUR_CHARSET4", "ZEVUR_COM", {}}, {"ZEVUR_COM99999999999", "ZEVUR_COM", {}},
    };
    // The digits must follow the prefix at once and run to the end of the name. A number too large
    // for an int gives no port, not a wrapped one.
    for (const Case& c : cases) EXPECT_EQ(PortOfSetting(c.name, c.prefix), c.port) << c.name;
}

}  // namespace
