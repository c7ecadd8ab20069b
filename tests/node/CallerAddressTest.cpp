// The caller's address from the front server's variables: what reaches the
// call log, and what is kept out of it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "node/CallerAddress.h"

namespace {

// Feeds CallerAddress rows of optional inputs and compares the text it returns. An address and
// port that both pass come out joined by a colon, with an IPv6 address in square brackets, and the
// SSH client text is used when the first pair is absent. A row that is refused wants the empty
// string, with no partial address and no error text.
struct AddressCase {
    const char* what;
    std::optional<std::string> remoteAddr;
    std::optional<std::string> remotePort;
    std::optional<std::string> sshClient;
    std::string want;
};

class CallerAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(CallerAddressTest, Gives) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(CallerAddress(c.remoteAddr, c.remotePort, c.sshClient), c.want) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallerAddressTest,
    ::testing::Values(
        AddressCase{"none handed over", std::nullopt, std::nullopt, std::nullopt, ""},
        AddressCase{"websocketd, IPv4", "127.0.0.1", "41234", std::nullopt, "127.0.0.1:41234"},
        AddressCase{"websocketd, IPv6", "::1", "41234", std::nullopt, "[::1]:41234"},
        AddressCase{"sshd", std::nullopt, std::nullopt, "192.0.2.7 50022 22", "192.0.2.7:50022"},
        AddressCase{"both: the web server's", "10.0.0.1", "80", "192.0.2.7 50022 22",
                    "10.0.0.1:80"},
        AddressCase{"an address without its port", "127.0.0.1", std::nullopt, std::nullopt, ""},
        AddressCase{"a line break planted", "127.0.0.1\nfake line", "1", std::nullopt, ""},
        AddressCase{"a name, not an address", "evil.example", "1", std::nullopt, ""},
        AddressCase{"a port that is no number", "127.0.0.1", "80x", std::nullopt, ""},
        AddressCase{"a port too long", "127.0.0.1", "123456", std::nullopt, ""},
        AddressCase{"SSH_CLIENT of one word", std::nullopt, std::nullopt, "192.0.2.7", ""},
        AddressCase{"SSH_CLIENT with controls", std::nullopt, std::nullopt,
                    "192.0.2.7 22\x1b[2J 22", ""}));

}  // namespace
