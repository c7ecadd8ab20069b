// Telnet on a TCP link, over a real loopback connection: the door's opening
// negotiation, the decoding of what the client sends (commands and
// subnegotiations consumed, IAC IAC, CR NUL and CR LF), the door's answers,
// and 255 doubled on the way out. Links that are no TCP socket carry the
// same bytes unchanged.
#include <gtest/gtest.h>

#include <chrono>

#include "link/Link.h"
#include "link/Telnet.h"
#include "os/ProcessClock.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/TestClock.h"

using namespace linktest;
using namespace std::string_literals;

namespace {

const std::string kOpening =
    "\xff\xfb\x01"s   // IAC WILL ECHO
    "\xff\xfb\x03"s   // IAC WILL SGA
    "\xff\xfd\x03"s;  // IAC DO SGA

// Reads decoded bytes from the link until `terminator` arrives. The link's
// answers to the client wait in its queue for the next send, which the one
// wait of the call makes after every read.
std::string ReadLinkUntil(Link& link, char terminator) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (std::chrono::steady_clock::now() < end) {
        uint8_t buffer[256];
        size_t n = link.Read(buffer, sizeof buffer);
        link.Send();
        got.append(reinterpret_cast<char*>(buffer), n);
        if (!got.empty() && got.back() == terminator) {
            break;
        }
        if (n == 0) {
            pollfd p = {link.InputFd(), POLLIN, 0};
            poll(&p, 1, 50);
        }
    }
    return got;
}

class LinkTelnetTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void SetUp() override {
        ASSERT_TRUE(OpenTcpPair(&tcp_));
        ASSERT_TRUE(link_.Open(BindPort(1, FdBinding(tcp_.door)), 0));
        ASSERT_EQ(ReadFd(tcp_.peer, kOpening.size()), kOpening);
    }
    SocketPair tcp_;
    Link link_{clock};
};

TEST_F(LinkTelnetTest, ClientBytesAreDecodedAndAnswered) {
    struct Case {
        const char* name;
        std::string sent;
        std::string received;
        std::string answer;  // what the door sends back
    };
    const Case cases[] = {
        // The client's answers to the opening agree to everything asked.
        {"answers", "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03"s, "", ""},
        {"plain", "hello", "hello", ""},
        {"IAC IAC", "\xff\xff"s, "\xff"s, ""},
        {"IAC IAC inside",
         "a\xff\xff"s
         "b",
         "a\xff"s
         "b",
         ""},
        {"CR NUL", "\r\0x"s, "\rx", ""},
        {"CR LF", "\r\nx"s, "\rx", ""},
        {"CR CR LF", "\r\r\n"s, "\r\r", ""},
        {"CR then a key", "\ra", "\ra", ""},
        {"LF alone", "\n", "\n", ""},
        {"NUL alone", "\0"s, "\0"s, ""},
        {"high bytes", "\x80\xb0\xfe"s, "\x80\xb0\xfe"s, ""},
        {"NOP and AYT",
         "a\xff\xf1"s
         "b\xff\xf6"s,
         "ab", ""},
        {"terminal type", "\xff\xfa\x18\x00vt100\xff\xf0"s, "", ""},
        {"subnegotiation with IAC IAC", "\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0"s, "", ""},
        {"unsupported WILL NAWS", "\xff\xfb\x1f"s, "", "\xff\xfe\x1f"s},  // DONT NAWS
        {"unsupported DO TTYPE", "\xff\xfd\x18"s, "", "\xff\xfc\x18"s},   // WONT TTYPE
        {"binary both ways", "\xff\xfb\x00\xff\xfd\x00"s, "", "\xff\xfd\x00\xff\xfb\x00"s},
        {"client offers to echo", "\xff\xfb\x01"s, "", "\xff\xfe\x01"s},  // DONT ECHO
    };
    std::string answers;
    for (const Case& c : cases) {
        // Each case ends with a marker, so the door has taken all of it.
        ASSERT_TRUE(WriteFd(tcp_.peer, c.sent + "Z"));
        EXPECT_EQ(ReadLinkUntil(link_, 'Z'), c.received + "Z") << c.name;
        answers += c.answer;
    }
    // The stream of answers is ordered; the last case answers, so all
    // earlier answers (and no unexpected one) arrived before it.
    EXPECT_EQ(ReadFd(tcp_.peer, answers.size()), answers);
    EXPECT_EQ(ReadAvailable(tcp_.peer), "");
    EXPECT_TRUE(link_.Carrier());
}

TEST_F(LinkTelnetTest, LineEndSplitAcrossReadsIsStillOneCr) {
    ASSERT_TRUE(WriteFd(tcp_.peer, "\r"));
    EXPECT_EQ(ReadLinkUntil(link_, '\r'), "\r");
    ASSERT_TRUE(WriteFd(tcp_.peer, "\nZ"));
    EXPECT_EQ(ReadLinkUntil(link_, 'Z'), "Z");
    ASSERT_TRUE(WriteFd(tcp_.peer, "\r"));
    EXPECT_EQ(ReadLinkUntil(link_, '\r'), "\r");
    ASSERT_TRUE(WriteFd(tcp_.peer, "\0Z"s));
    EXPECT_EQ(ReadLinkUntil(link_, 'Z'), "Z");
    // A command split after IAC.
    ASSERT_TRUE(WriteFd(tcp_.peer, "a\xff"s));
    EXPECT_EQ(ReadLinkUntil(link_, 'a'), "a");
    ASSERT_TRUE(WriteFd(tcp_.peer,
                        "\xff"s
                        "Z"));
    EXPECT_EQ(ReadLinkUntil(link_, 'Z'),
              "\xff"s
              "Z");
}

TEST_F(LinkTelnetTest, SentBytesHave255Doubled) {
    std::string every;
    std::string everyDoubled;
    for (int b = 0; b < 256; ++b) {
        every += static_cast<char>(b);
        everyDoubled += static_cast<char>(b);
        if (b == 255) {
            everyDoubled += static_cast<char>(b);
        }
    }
    struct Case {
        std::string sent;
        std::string wire;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\xff"s
         "b",
         "a\xff\xff"s
         "b"},
        {"\xff\xff"s, "\xff\xff\xff\xff"s},
        {"\r\n", "\r\n"},
        {every, everyDoubled},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(link_.Write(reinterpret_cast<const uint8_t*>(c.sent.data()), c.sent.size()));
        EXPECT_EQ(ReadFd(tcp_.peer, c.wire.size()), c.wire);
    }
    EXPECT_EQ(ReadAvailable(tcp_.peer), "");
}

// A telnet link that moves to another Link keeps its session: what the
// client sends is still decoded and answered, 255 still doubled, and the
// Link it left is closed without ending the session it no longer holds.
TEST_F(LinkTelnetTest, AMovedLinkKeepsItsSession) {
    Link moved(std::move(link_));
    EXPECT_EQ(link_.OpenKind(), LinkKind::Closed);  // NOLINT(bugprone-use-after-move)
    link_.Close();
    ASSERT_TRUE(WriteFd(tcp_.peer,
                        "a\xff\xff\r\0"s
                        "\xff\xfb\x1fZ"s));
    EXPECT_EQ(ReadLinkUntil(moved, 'Z'),
              "a\xff\r"s
              "Z");
    const std::string sent = "b\xff"s;
    ASSERT_TRUE(moved.Write(reinterpret_cast<const uint8_t*>(sent.data()), sent.size()));
    EXPECT_EQ(ReadFd(tcp_.peer, 6),
              "\xff\xfe\x1f"s
              "b\xff\xff"s);  // DONT NAWS, then the text
    EXPECT_TRUE(moved.Carrier());
}

TEST(LinkRawBytes, NoTelnetOnAUnixSocketOrAPty) {
    TestClock clock;
    ProcessClockScope processClock{clock};
    SocketPair unixPair;
    ASSERT_TRUE(OpenSocketPair(&unixPair));
    Pty pty;
    ASSERT_TRUE(OpenPty(&pty));
    termios raw;
    ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &raw), 0);
    struct Case {
        const char* name;
        int door;
        int peer;
    };
    const Case cases[] = {{"socketpair", unixPair.door, unixPair.peer},
                          {"pty", pty.slave, pty.master}};
    const std::string bytes = "\xff\xfd\x01\r\0\r\nZ"s;
    Link link{clock};
    for (const Case& c : cases) {
        ASSERT_TRUE(link.Open(BindPort(1, FdBinding(c.door)), 0)) << c.name;
        EXPECT_EQ(ReadAvailable(c.peer), "") << c.name;  // no negotiation
        ASSERT_TRUE(WriteFd(c.peer, bytes));
        EXPECT_EQ(ReadLinkUntil(link, 'Z'), bytes) << c.name;
        ASSERT_TRUE(link.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_EQ(ReadFd(c.peer, bytes.size()), bytes) << c.name;
        link.Close();
    }
}

}  // namespace

namespace {

// The decoder itself, on streams a hostile or broken client may send.
std::string DecodeInReads(const std::string& stream, size_t readSize) {
    TelnetSession session;
    EXPECT_TRUE(session.Begin());
    std::string data;
    for (size_t at = 0; at < stream.size(); at += readSize) {
        const std::string read = stream.substr(at, readSize);
        std::string out(read.size(), '\0');
        size_t got = session.Decode(reinterpret_cast<const uint8_t*>(read.data()), read.size(),
                                    reinterpret_cast<uint8_t*>(out.data()));
        EXPECT_LE(got, read.size());
        data += out.substr(0, got);
    }
    return data;
}

struct HostileStream {
    const char* name;
    std::string stream;
    std::string data;  // what the door reads as the caller's bytes
};

void PrintTo(const HostileStream& c, std::ostream* os) {
    *os << c.name;
}

class TelnetSubnegotiation : public ::testing::TestWithParam<HostileStream> {};

TEST_P(TelnetSubnegotiation, IsStrippedTheSameWhereverTheReadsEnd) {
    const HostileStream& c = GetParam();
    for (size_t readSize : {size_t{1}, size_t{2}, size_t{5}, c.stream.size()}) {
        EXPECT_EQ(DecodeInReads(c.stream, readSize), c.data) << "reads of " << readSize;
    }
}

// IAC SB <option> ... IAC SE, and the bytes of a deflated run of 'A's.
const std::string kSb = "\xff\xfa";
const std::string kSe = "\xff\xf0";
const std::string kDeflated(
    "\x78\x9c\x73\x74\x1c\x05\xa3\x60\x14\x8c\x82\x51\x30\x0a\x46\xc1\x50\x07\x00\x1e\x87\xfb\xe0",
    23);  // 2000 times 'A'; no 255 among them

INSTANTIATE_TEST_SUITE_P(
    Streams, TelnetSubnegotiation,
    ::testing::Values(
        // Compression never starts: the deflated bytes stay bytes.
        HostileStream{"CompressionOption", "a" + kSb + "V" + kSe + kDeflated, "a" + kDeflated},
        HostileStream{"OldCompressionOption", "a" + kSb + "U\xfb" + kSe + "b", "ab"},
        HostileStream{"WindowSize", kSb + "\x1f\x01\x50\x01\x19" + kSe + "x", "x"},
        // Another command cuts a subnegotiation off and counts as a command.
        HostileStream{"CutOffByACommand", kSb + "$\x01\xff\xf1yz", "yz"},
        HostileStream{"CutOffByAnotherOne", kSb + "$\x01" + kSb + "V" + kSe + "q", "q"},
        HostileStream{"EscapedByteInside", kSb + "\x18\xff\xff\x01" + kSe + "ok", "ok"}),
    [](const ::testing::TestParamInfo<HostileStream>& row) { return row.param.name; });

}  // namespace
