// Loss of carrier on every kind of link: the caller hanging up is seen
// without reading, bytes sent before the hang-up are still read first, and
// a write to a caller who is gone fails instead of ending the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/Signals.h"
#include "platform/link/Link.h"
#include "tests/platform/LinkFixtures.h"

using namespace linktest;

namespace {

// Waits (generously) for the link to report the carrier lost, only asking.
bool CarrierDropsWithinDeadline() {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (std::chrono::steady_clock::now() < end) {
        if (!LinkCarrier()) {
            return true;
        }
        pollfd p = {LinkInputFd(), POLLIN, 0};
        poll(&p, 1, 50);
    }
    return false;
}

std::string ReadFromLink(size_t count) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        uint8_t buffer[64];
        size_t n = LinkRead(buffer, sizeof buffer);
        got.append(reinterpret_cast<char*>(buffer), n);
        if (n == 0) {
            pollfd p = {LinkInputFd(), POLLIN, 0};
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
    void TearDown() override { LinkClose(); }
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
void CheckKind(const Kind& kind, bool withPendingBytes) {
    SCOPED_TRACE(std::string(kind.name) + (withPendingBytes ? " with bytes" : ""));
    ASSERT_TRUE(kind.make());
    Binding binding(1, kind.binding());
    ASSERT_TRUE(LinkOpen(1, 9600));
    EXPECT_TRUE(LinkCarrier());
    if (withPendingBytes) {
        kind.send("bye");
    }
    kind.hangUp();
    if (withPendingBytes) {
        EXPECT_EQ(ReadFromLink(3), "bye");
    }
    EXPECT_TRUE(CarrierDropsWithinDeadline());
    EXPECT_FALSE(LinkCarrier());
    uint8_t b = 'x';
    EXPECT_FALSE(LinkWrite(&b, 1));
    LinkClose();
}

TEST_F(LinkCarrierTest, HangUpIsSeenOnEveryKind) {
    SocketPair unixPair;
    SocketPair tcpPair;
    Pty slaveSide;   // the link holds the slave, the caller closes the master
    Pty masterSide;  // the link holds the master, the caller closes the slave
    Pty serialPty;   // a pty standing in for a serial device without modem lines
    const Kind kinds[] = {
        {"socketpair", [&] { return OpenSocketPair(&unixPair); },
         [&] { return FdBinding(unixPair.door); },
         [&](const std::string& s) { WriteFd(unixPair.peer, s); }, [&] { CloseFd(unixPair.peer); }},
        {"tcp", [&] { return OpenTcpPair(&tcpPair); }, [&] { return FdBinding(tcpPair.door); },
         [&](const std::string& s) { WriteFd(tcpPair.peer, s); }, [&] { CloseTcpPeer(tcpPair); }},
        {"pty slave", [&] { return OpenPty(&slaveSide); },
         [&] { return FdBinding(slaveSide.slave); },
         [&](const std::string& s) { WriteFd(slaveSide.master, s); },
         [&] { CloseFd(slaveSide.master); }},
        {"pty master", [&] { return OpenPty(&masterSide); },
         [&] { return FdBinding(masterSide.master); },
         [&](const std::string& s) { WriteFd(masterSide.slave, s); },
         [&] { CloseFd(masterSide.slave); }},
        {"serial on a pty",
         [&] {
             if (!OpenPty(&serialPty)) {
                 return false;
             }
             CloseFd(serialPty.slave);
             return true;
         },
         [&] { return serialPty.path; },
         [&](const std::string& s) { WriteFd(serialPty.master, s); },
         [&] { CloseFd(serialPty.master); }},
    };
    for (const Kind& kind : kinds) {
        CheckKind(kind, false);
    }
}

TEST_F(LinkCarrierTest, BytesBeforeTheHangUpAreReadFirst) {
    SocketPair unixPair;
    SocketPair tcpPair;
    Pty masterSide;
    const Kind kinds[] = {
        {"socketpair", [&] { return OpenSocketPair(&unixPair); },
         [&] { return FdBinding(unixPair.door); },
         [&](const std::string& s) { WriteFd(unixPair.peer, s); }, [&] { CloseFd(unixPair.peer); }},
        {"tcp", [&] { return OpenTcpPair(&tcpPair); }, [&] { return FdBinding(tcpPair.door); },
         [&](const std::string& s) { WriteFd(tcpPair.peer, s); }, [&] { CloseTcpPeer(tcpPair); }},
        // (A pty slave is hung up by the kernel when the master closes, and
        // its unread input goes with it, like a modem dropping DCD.)
        {"pty master", [&] { return OpenPty(&masterSide); },
         [&] { return FdBinding(masterSide.master); },
         [&](const std::string& s) { WriteFd(masterSide.slave, s); },
         [&] { CloseFd(masterSide.slave); }},
    };
    for (const Kind& kind : kinds) {
        CheckKind(kind, true);
    }
}

// Standard input and output as pipes: the BBS closing its end of either
// one is a hang-up. Run in a child, which owns its standard descriptors.
TEST(LinkCarrierStdio, PipeClosedOnEitherSideIsAHangUp) {
    int result = RunInChild([] {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0 || dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0) {
            return 10;
        }
        close(in[0]);
        close(out[1]);
        setenv("ZEVUR_COM1", "stdio", 1);
        if (!LinkOpen(1, 9600) || LinkOpenKind() != LinkKind::Stdio || !LinkCarrier()) {
            return 11;
        }
        const uint8_t hello[] = {'h', 'i'};
        if (!LinkWrite(hello, 2) || ReadFd(out[0], 2) != "hi") {
            return 12;
        }
        close(in[1]);  // the BBS closes the caller's input
        if (LinkCarrier()) {
            return 13;
        }
        LinkClose();

        int in2[2];
        if (pipe(in2) != 0 || dup2(in2[0], 0) < 0 || pipe(out) != 0 || dup2(out[1], 1) < 0) {
            return 14;
        }
        close(out[1]);
        InstallSignalHandlers();  // else the write below would end the child
        if (!LinkOpen(1, 9600) || !LinkCarrier()) {
            return 15;
        }
        close(out[0]);  // nobody reads the output any more: EPIPE
        if (LinkWrite(hello, 2) || LinkCarrier()) {
            return 16;
        }
        LinkClose();
        return 0;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(LinkCarrierTest, WriteToAClosedSocketFailsWithoutEndingTheProgram) {
    SocketPair pair;
    ASSERT_TRUE(OpenSocketPair(&pair));
    Binding binding(1, FdBinding(pair.door));
    ASSERT_TRUE(LinkOpen(1, 0));
    CloseFd(pair.peer);
    // Without asking for the carrier first: the write itself finds EPIPE.
    std::string text(100000, 'x');
    EXPECT_FALSE(LinkWrite(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_FALSE(LinkCarrier());
}

}  // namespace
