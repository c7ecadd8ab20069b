// The built door with a telnet caller on TCP whose socket buffers are small:
// he asks for help 400 times and stops reading, so the door's output waits
// for him; the sysop opens the chat meanwhile, and the caller's client sends
// a flood of telnet negotiation. The door reads the negotiation and answers
// it behind the text it holds, the sysop types more than 64 KiB, the chat
// ends with Esc, the caller reads again
// and gets every byte of the door's text once, in order, and F6 ends the call
// normally. In the sanitizer build any memory fault ends the door with a
// report and a non-zero exit.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/ConsoleDoor.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/MenuWorld.h"

namespace {

constexpr const char* kF6 = "\033[17~";
constexpr const char* kAltC = "\033c";
constexpr int kHelpRequests = 400;
constexpr int kNegotiations = 20000;

std::chrono::steady_clock::time_point Deadline() {
    return doortest::ConsoleDoor::Deadline();
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class TelnetChatWhileStalled : public doortest::ConsoleDoorTest {
  protected:
    void SetUp() override {
        ConsoleDoorTest::SetUp();

        // A TCP connection on loopback, small buffers on the way to the caller.
        ASSERT_TRUE(linktest::OpenTcpPair(&link_, 4096));
        caller_ = link_.peer;

        doortest::ConsoleDoorOptions options;
        options.env = {{"ZEVUR_MONITOR", "none"}};
        Start(link_.door, options);
        link_.door = -1;  // the door has it
        fcntl(caller_, F_SETFL, O_NONBLOCK);
        const std::string keys(kHelpRequests, '?');
        ASSERT_EQ(write(caller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // The caller's client sends `bytes` whole, as the door makes room for them.
    bool CallerSends(const std::string& bytes) {
        const auto deadline = Deadline();
        size_t done = 0;
        while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = send(caller_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            DrainNow();  // the sysop's console is read meanwhile
            pollfd p{caller_, POLLOUT, 0};
            poll(&p, 1, 100);
        }
        return done == bytes.size();
    }
    // The caller reads until what he got holds `part` (or the door ended).
    bool CallerReadsUntil(const std::string& part) {
        const auto deadline = Deadline();
        while (std::chrono::steady_clock::now() < deadline) {
            char buf[65536];
            const ssize_t n = recv(caller_, buf, sizeof buf, 0);
            if (n > 0) {
                wire_.append(buf, static_cast<size_t>(n));
                if (linktest::UnwrapTelnet(wire_).data.find(part) != std::string::npos)
                    return true;
                continue;
            }
            if (n == 0)
                return false;
            DrainNow();
            pollfd p{caller_, POLLIN, 0};
            poll(&p, 1, 100);
        }
        return false;
    }

    linktest::SocketPair link_;
    int caller_ = -1;   // the caller's end, link_.peer
    std::string wire_;  // everything the caller's socket got
};

TEST_F(TelnetChatWhileStalled, TheChatAndTheNegotiationWaitBehindTheTextAndNothingIsSentTwice) {
    // The door answers all 400 requests into the queue and waits for him.
    ASSERT_TRUE(DrainUntilQuiet());
    ASSERT_FALSE(Ended());
    Press(kAltC);
    ASSERT_TRUE(DrainUntilQuiet());
    ASSERT_FALSE(Ended());
    // His client asks the door for option after option, reading nothing.
    std::string negotiation;
    for (int i = 0; i < kNegotiations; ++i) {
        negotiation += "\xff\xfd";
        negotiation += static_cast<char>(40 + i % 100);
    }
    ASSERT_TRUE(CallerSends(negotiation));
    ASSERT_FALSE(Ended());
    drawn().clear();
    // More than 64 KiB of chat, which the caller reads only afterwards.
    std::string typed = "sysop here";
    Press(typed);
    ASSERT_TRUE(DrainUntilQuiet());
    EXPECT_NE(drawn().find("sysop here"), std::string::npos) << "the chat is open";
    std::string more;
    while (typed.size() + more.size() < 70000) more += static_cast<char>('a' + more.size() % 26);
    Press(more);
    typed += more;
    ASSERT_TRUE(DrainUntilQuiet());
    Press("\033");  // a lone Esc ends the chat
    ASSERT_TRUE(DrainUntilQuiet());
    ASSERT_FALSE(Ended());

    // He reads again: everything up to the chat's end arrives.
    const std::string back = "We now return you to your regularly scheduled Door.";
    ASSERT_TRUE(CallerReadsUntil(back + "\r\n")) << wire_.size() << " bytes";
    Press(kF6);
    ExpectNormalEnd();

    // Whatever else came before the end.
    for (;;) {
        char buf[65536];
        const ssize_t n = recv(caller_, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        wire_.append(buf, static_cast<size_t>(n));
    }
    const linktest::TelnetUnwrapped got = linktest::UnwrapTelnet(wire_);
    // Each request for an option the door does not take is refused, once.
    EXPECT_EQ(got.wont, static_cast<size_t>(kNegotiations));

    using menutest::Remote;
    using menutest::RemoteLn;
    const std::string help = RemoteLn("") +
                             RemoteLn(
                                 "~(M~)~Kove  ~(H~)~Kire  ~(F~)~Kire  ~(R~)~Keport  ~(S~)~"
                                 "Kecurity Sweep  ~(Q~)~Kuit") +
                             RemoteLn("") + Remote("~DYour Command, Sire? (~C?-Help~D): ~L");
    std::string expected;
    for (int i = 0; i < kHelpRequests; ++i) expected += help;
    expected += RemoteLn("") + RemoteLn("Surprise! You're in Chat with the Sysop!") + Remote("~L") +
                Remote("~L") + typed + RemoteLn("") + RemoteLn(back);
    const size_t first = got.data.find(help);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(Count(got.data, help), static_cast<size_t>(kHelpRequests));
    ASSERT_GE(got.data.size(), first + expected.size());
    EXPECT_TRUE(got.data.compare(first, expected.size(), expected) == 0)
        << "the caller's text differs from the door's output";
    EXPECT_EQ(Count(got.data, "Surprise! You're in Chat with the Sysop!"), 1u);
    EXPECT_EQ(Count(got.data, back), 1u);
}

}  // namespace
