// Which link ZEVUR_COM<n> names, and the bindings that cannot be opened.
#include <gtest/gtest.h>

#include "link/Link.h"
#include "os/ProcessClock.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/TestClock.h"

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
        EXPECT_EQ(LinkKindOf(ParsePortBinding(3, c.value ? c.value->c_str() : nullptr)), c.kind)
            << c.value.value_or("(unset)");
    }
    EXPECT_EQ(LinkKindOf(ParsePortBinding(0, nullptr)), LinkKind::Closed);
}

TEST(LinkBinding, BadBindingsDoNotOpen) {
    TestClock clock;
    ProcessClockScope processClock{clock};
    const char* values[] = {"fd:",       "fd:abc",           "fd:3x",     "fd:-1", "fd:99999999999",
                            "fd:987654", "/dev/nonexistent", "/dev/null", "bogus"};
    Link link{clock};
    for (const char* value : values) {
        EXPECT_FALSE(link.Open(BindPort(1, std::string(value)), 9600)) << value;
        EXPECT_EQ(link.OpenKind(), LinkKind::Closed) << value;
        EXPECT_FALSE(link.Carrier()) << value;
        EXPECT_EQ(link.InputFd(), -1) << value;
    }
}

TEST(LinkBinding, CloseWhenClosedDoesNothing) {
    TestClock clock;
    ProcessClockScope processClock{clock};
    Link link{clock};
    link.Close();
    link.Close();
    EXPECT_EQ(link.OpenKind(), LinkKind::Closed);
    uint8_t b = 'x';
    EXPECT_FALSE(link.Write(&b, 1));
    EXPECT_EQ(link.Read(&b, 1), 0u);
}

TEST(LinkBinding, InheritedDescriptorStaysOpenAfterClose) {
    TestClock clock;
    ProcessClockScope processClock{clock};
    SocketPair pair;
    ASSERT_TRUE(OpenSocketPair(&pair));
    Link link{clock};
    ASSERT_TRUE(link.Open(BindPort(1, FdBinding(pair.door)), 0));
    EXPECT_EQ(link.OpenKind(), LinkKind::Descriptor);
    EXPECT_EQ(link.InputFd(), pair.door);
    link.Close();
    // The BBS owns the handle: it is still usable.
    EXPECT_TRUE(WriteFd(pair.door, "ok"));
    EXPECT_EQ(ReadFd(pair.peer, 2), "ok");
}

// A link goes with its owner, and one assigned over is closed first: the
// descriptor's flags are put back either way, and the moved link is the
// open one.
TEST(LinkBinding, ALinkAssignedOverOrMovedIsClosedOnce) {
    TestClock clock;
    ProcessClockScope processClock{clock};
    Pty pty;
    ASSERT_TRUE(OpenPty(&pty));
    const int flags = fcntl(pty.slave, F_GETFL);
    {
        Link link{clock};
        ASSERT_TRUE(link.Open(BindPort(1, FdBinding(pty.slave)), 0));
        EXPECT_NE(fcntl(pty.slave, F_GETFL), flags);  // non-blocking for the call
        link = Link{clock};
        EXPECT_EQ(link.OpenKind(), LinkKind::Closed);
        EXPECT_EQ(fcntl(pty.slave, F_GETFL), flags);

        ASSERT_TRUE(link.Open(BindPort(1, FdBinding(pty.slave)), 0));
        Link moved(std::move(link));
        EXPECT_EQ(link.OpenKind(), LinkKind::Closed);  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(moved.OpenKind(), LinkKind::Descriptor);
        EXPECT_EQ(moved.InputFd(), pty.slave);
        link.Close();  // the moved-from link holds nothing to put back
        EXPECT_NE(fcntl(pty.slave, F_GETFL), flags);
    }
    EXPECT_EQ(fcntl(pty.slave, F_GETFL), flags);  // the moved link closed as it went
}

}  // namespace
