// Loss of carrier on every kind of link: the caller hanging up is seen
// without reading, bytes sent before the hang-up are still read first, and
// a write to a caller who is gone fails instead of ending the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>
#include <vector>

#include "link/Link.h"
#include "os/ProcessClock.h"
#include "os/Signals.h"
#include "os/SystemClock.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/TestClock.h"

using namespace linktest;

namespace {

// Waits (generously) for the link to report the carrier lost, only looking.
bool CarrierDropsWithinDeadline(Link& link) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (std::chrono::steady_clock::now() < end) {
        if (!link.CheckCarrier()) {
            return true;
        }
        pollfd p = {link.InputFd(), POLLIN, 0};
        poll(&p, 1, 50);
    }
    return false;
}

std::string ReadFromLink(Link& link, size_t count) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        uint8_t buffer[64];
        size_t n = link.Read(buffer, sizeof buffer);
        got.append(reinterpret_cast<char*>(buffer), n);
        if (n == 0) {
            pollfd p = {link.InputFd(), POLLIN, 0};
            poll(&p, 1, 50);
        }
    }
    return got;
}

// The caller takes the door's opening negotiation before closing, so the
// close is an orderly FIN and not a reset.
void CloseTcpPeer(SocketPair& pair) {
    ReadFd(pair.peer, 9);
    CloseFd(pair.peer);
}

class LinkCarrierTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    // Before the descriptors of a derived fixture close.
    void TearDown() override { link_.Close(); }
    Link link_{clock};
};

// One kind of link: what to bind, and how the caller hangs up.
struct Kind {
    const char* name;
    std::function<bool()> make;
    std::function<std::string()> binding;
    std::function<void(const std::string&)> send;  // from the caller's side
    std::function<void()> hangUp;
};

// Runs the same checks over each kind: carrier up after open, bytes sent
// before the hang-up are read, then the carrier is gone and stays gone.
void CheckKind(Link& link, const Kind& kind, bool withPendingBytes) {
    SCOPED_TRACE(std::string(kind.name) + (withPendingBytes ? " with bytes" : ""));
    ASSERT_TRUE(kind.make());
    ASSERT_TRUE(link.Open(BindPort(1, kind.binding()), 9600));
    EXPECT_TRUE(link.Carrier());
    if (withPendingBytes) {
        kind.send("bye");
    }
    kind.hangUp();
    if (withPendingBytes) {
        EXPECT_EQ(ReadFromLink(link, 3), "bye");
    }
    EXPECT_TRUE(CarrierDropsWithinDeadline(link));
    EXPECT_FALSE(link.Carrier());
    uint8_t b = 'x';
    EXPECT_FALSE(link.Write(&b, 1));
    link.Close();
}

// The kinds of link, written once. A pty slave is hung up by the kernel
// when the master closes, and its unread input goes with it, like a modem
// dropping DCD; a serial line on a pty likewise. The other kinds keep the
// bytes sent before the hang-up for the door to read.
enum class KindId { SocketPair, Tcp, PtySlave, PtyMaster, SerialOnAPty };

struct KindRow {
    const char* name;
    KindId id;
    bool keepsPendingBytes;
};

const KindRow kKinds[] = {
    {"SocketPair", KindId::SocketPair, true},      {"Tcp", KindId::Tcp, true},
    {"PtySlave", KindId::PtySlave, false},         {"PtyMaster", KindId::PtyMaster, true},
    {"SerialOnAPty", KindId::SerialOnAPty, false},
};

class LinkCarrierKindTest : public LinkCarrierTest, public ::testing::WithParamInterface<KindRow> {
  protected:
    // The row's kind on this test's own socket pair or pty.
    Kind Make() {
        const KindRow& row = GetParam();
        switch (row.id) {
            case KindId::SocketPair:
                return {row.name, [this] { return OpenSocketPair(&pair_); },
                        [this] { return FdBinding(pair_.door); },
                        [this](const std::string& s) { WriteFd(pair_.peer, s); },
                        [this] { CloseFd(pair_.peer); }};
            case KindId::Tcp:
                return {row.name, [this] { return OpenTcpPair(&pair_); },
                        [this] { return FdBinding(pair_.door); },
                        [this](const std::string& s) { WriteFd(pair_.peer, s); },
                        [this] { CloseTcpPeer(pair_); }};
            case KindId::PtySlave:  // the link holds the slave, the caller closes the master
                return {row.name, [this] { return OpenPty(&pty_); },
                        [this] { return FdBinding(pty_.slave); },
                        [this](const std::string& s) { WriteFd(pty_.master, s); },
                        [this] { CloseFd(pty_.master); }};
            case KindId::PtyMaster:  // the link holds the master, the caller closes the slave
                return {row.name, [this] { return OpenPty(&pty_); },
                        [this] { return FdBinding(pty_.master); },
                        [this](const std::string& s) { WriteFd(pty_.slave, s); },
                        [this] { CloseFd(pty_.slave); }};
            case KindId::SerialOnAPty:  // a serial device without modem lines
                return {row.name,
                        [this] {
                            if (!OpenPty(&pty_)) {
                                return false;
                            }
                            CloseFd(pty_.slave);
                            return true;
                        },
                        [this] { return pty_.path; },
                        [this](const std::string& s) { WriteFd(pty_.master, s); },
                        [this] { CloseFd(pty_.master); }};
        }
        return {};
    }

  private:
    SocketPair pair_;
    Pty pty_;
};

TEST_P(LinkCarrierKindTest, HangUpIsSeen) {
    CheckKind(link_, Make(), false);
}

class LinkCarrierPendingBytesTest : public LinkCarrierKindTest {};

TEST_P(LinkCarrierPendingBytesTest, BytesBeforeTheHangUpAreReadFirst) {
    CheckKind(link_, Make(), true);
}

std::vector<KindRow> KindsKeepingPendingBytes() {
    std::vector<KindRow> rows;
    for (const KindRow& row : kKinds) {
        if (row.keepsPendingBytes) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::string KindName(const ::testing::TestParamInfo<KindRow>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinkCarrierKindTest, ::testing::ValuesIn(kKinds), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, LinkCarrierPendingBytesTest,
                         ::testing::ValuesIn(KindsKeepingPendingBytes()), KindName);

// Standard input and output as pipes: the BBS closing its end of either
// one is a hang-up. Run in a child, which owns its standard descriptors.
TEST(LinkCarrierStdio, PipeClosedOnEitherSideIsAHangUp) {
    TestClock clock;
    ProcessClockScope processClock{clock};
    int result = RunInChild([] {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0 || dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0) {
            return 10;
        }
        close(in[0]);
        close(out[1]);
        SystemClock childClock;
        Link link{childClock};
        if (!link.Open(BindPort(1, "stdio"), 9600) || link.OpenKind() != LinkKind::Stdio ||
            !link.Carrier()) {
            return 11;
        }
        const uint8_t hello[] = {'h', 'i'};
        if (!link.Write(hello, 2) || ReadFd(out[0], 2) != "hi") {
            return 12;
        }
        close(in[1]);  // the BBS closes the caller's input
        if (link.CheckCarrier()) {
            return 13;
        }
        link.Close();

        int in2[2];
        if (pipe(in2) != 0 || dup2(in2[0], 0) < 0 || pipe(out) != 0 || dup2(out[1], 1) < 0) {
            return 14;
        }
        close(out[1]);
        InstallSignalHandlers();  // else the write below would end the child
        if (!link.Open(BindPort(1, "stdio"), 9600) || !link.Carrier()) {
            return 15;
        }
        close(out[0]);  // nobody reads the output any more: EPIPE
        if (link.Write(hello, 2) || link.Carrier()) {
            return 16;
        }
        link.Close();
        return 0;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(LinkCarrierTest, WriteToAClosedSocketFailsWithoutEndingTheProgram) {
    SocketPair pair;
    ASSERT_TRUE(OpenSocketPair(&pair));
    ASSERT_TRUE(link_.Open(BindPort(1, FdBinding(pair.door)), 0));
    CloseFd(pair.peer);
    // Without asking for the carrier first: the write itself finds EPIPE.
    std::string text(100000, 'x');
    EXPECT_FALSE(link_.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_FALSE(link_.Carrier());
}

}  // namespace
