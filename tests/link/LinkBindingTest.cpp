// Which link ZEVUR_COM<n> names, and the bindings that cannot be opened.
#include <gtest/gtest.h>

#include "link/Link.h"
#include "tests/support/LinkFixtures.h"

using namespace linktest;

namespace {

TEST(LinkBinding, KindFollowsTheVariable) {
    struct Case {
        std::optional<std::string> value;
        LinkKind kind;
    };
    const Case cases[] = {
        {std::nullopt, LinkKind::Serial},  // the default /dev/ttyS<n-1>
        {"stdio", LinkKind::Stdio},         {"fd:3", LinkKind::Descriptor},
        {"fd:x", LinkKind::Descriptor},  // named, but fails to open
        {"/dev/ttyUSB0", LinkKind::Serial}, {"ttyUSB0", LinkKind::Closed},
        {"STDIO", LinkKind::Closed},        {"", LinkKind::Closed},
    };
    for (const Case& c : cases) {
        Binding binding(3, c.value);
        EXPECT_EQ(LinkKindForPort(3), c.kind) << c.value.value_or("(unset)");
    }
    EXPECT_EQ(LinkKindForPort(0), LinkKind::Closed);
}

TEST(LinkBinding, BadBindingsDoNotOpen) {
    const char* values[] = {"fd:",       "fd:abc",           "fd:3x",     "fd:-1", "fd:99999999999",
                            "fd:987654", "/dev/nonexistent", "/dev/null", "bogus"};
    for (const char* value : values) {
        Binding binding(1, std::string(value));
        EXPECT_FALSE(LinkOpen(1, 9600)) << value;
        EXPECT_EQ(LinkOpenKind(), LinkKind::Closed) << value;
        EXPECT_FALSE(LinkCarrier()) << value;
        EXPECT_EQ(LinkInputFd(), -1) << value;
    }
}

TEST(LinkBinding, CloseWhenClosedDoesNothing) {
    LinkClose();
    LinkClose();
    EXPECT_EQ(LinkOpenKind(), LinkKind::Closed);
    uint8_t b = 'x';
    EXPECT_FALSE(LinkWrite(&b, 1));
    EXPECT_EQ(LinkRead(&b, 1), 0u);
}

TEST(LinkBinding, InheritedDescriptorStaysOpenAfterClose) {
    SocketPair pair;
    ASSERT_TRUE(OpenSocketPair(&pair));
    Binding binding(1, FdBinding(pair.door));
    ASSERT_TRUE(LinkOpen(1, 0));
    EXPECT_EQ(LinkOpenKind(), LinkKind::Descriptor);
    EXPECT_EQ(LinkInputFd(), pair.door);
    LinkClose();
    // The BBS owns the handle: it is still usable.
    EXPECT_TRUE(WriteFd(pair.door, "ok"));
    EXPECT_EQ(ReadFd(pair.peer, 2), "ok");
}

}  // namespace
