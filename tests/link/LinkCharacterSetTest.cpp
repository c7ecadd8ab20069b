// The caller's character set on real descriptors: what a UTF-8 caller
// receives and types on a socket and a telnet connection, DEL as Backspace
// on every kind of link, and the terminal question of auto with terminals
// that answer either way, late, or never.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "link/Link.h"
#include "link/TerminalProbe.h"
#include "os/Clock.h"
#include "os/ProcessClock.h"
#include "os/SystemClock.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/TestClock.h"

using namespace linktest;
using namespace std::string_literals;

namespace {

bool Write(Link& link, const std::string& bytes) {
    return link.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Keys the link delivers until `count` have come or the deadline passed.
std::string ReadKeys(Link& link, int fd, size_t count) {
    std::string got;
    for (int i = 0; i < kDeadlineMs / 20 && got.size() < count; ++i) {
        uint8_t buffer[256];
        got.append(reinterpret_cast<char*>(buffer), link.Read(buffer, sizeof buffer));
        if (got.size() < count) {
            pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, 20);
        }
    }
    return got;
}

// The keys the link delivers for what has arrived within a moment.
std::string KeysNowWaiting(Link& link, int fd) {
    pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, 200);
    std::string got;
    for (;;) {
        uint8_t buffer[256];
        const size_t n = link.Read(buffer, sizeof buffer);
        if (n == 0) {
            return got;
        }
        got.append(reinterpret_cast<char*>(buffer), n);
    }
}

// What the caller's end receives before a marker the link sends now: all
// the link sent before, or still owed him, comes first.
std::string PeerReceivedBeforeMarker(Link& link, int fd) {
    const std::string marker = "<marker>";
    if (!Write(link, marker))
        return "<the marker could not be sent>";
    std::string got;
    while (got.size() < marker.size() ||
           got.compare(got.size() - marker.size(), marker.size(), marker) != 0) {
        const std::string more = ReadFd(fd, 1);
        if (more.empty())
            return got + "<no marker>";
        got += more;
    }
    return got.substr(0, got.size() - marker.size());
}

// The keys the link delivers before a marker key the caller types now: a
// key it held or still owes comes first.
std::string KeysBeforeMarker(Link& link, int peer, int door) {
    if (!WriteFd(peer, "#"))
        return "<the marker could not be typed>";
    std::string got;
    while (got.empty() || got.back() != '#') {
        const std::string more = ReadKeys(link, door, 1);
        if (more.empty())
            return got + "<no marker>";
        got += more;
    }
    got.pop_back();
    return got;
}

// What the caller's end has received within a moment.
std::string PeerReceived(int fd) {
    pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, 200);
    return ReadAvailable(fd);
}

class LinkCharsetTest : public ::testing::Test {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    void TearDown() override { link_.Close(); }
    // Opens COM1 on a socketpair (or a TCP connection, spoken to in telnet).
    void Open(const std::optional<std::string>& charset, bool tcp = false) {
        ASSERT_TRUE(tcp ? OpenTcpPair(&pair_) : OpenSocketPair(&pair_));
        ASSERT_TRUE(link_.Open(BindPort(1, FdBinding(pair_.door), charset), 38400));
        if (tcp) {
            ReadFd(pair_.peer, 9);  // the opening negotiation
        }
    }
    SocketPair pair_;
    Link link_{clock};
};

// The frame's corner, line and corner, a square, the no-break space and an
// accented letter, with an ANSI colour and a line end, written by hand.
const std::string kCp437Text = "\x1b[1;32m\xDA\xC4\xBF\xFE\xFF\x82\r\n"s;
const std::string kUtf8Text =
    "\x1b[1;32m\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xE2\x96\xA0\xC2\xA0\xC3\xA9\r\n"s;

TEST_F(LinkCharsetTest, UnsetSendsEveryByteAsItIs) {
    Open(std::nullopt);
    EXPECT_EQ(link_.Charset(), CharacterSet::Cp437);
    EXPECT_FALSE(link_.CharsetNamed());
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    ASSERT_TRUE(Write(link_, all));
    EXPECT_EQ(ReadFd(pair_.peer, all.size()), all);
}

TEST_F(LinkCharsetTest, Utf8CallerGetsGlyphsAsUtf8) {
    Open("utf8");
    EXPECT_EQ(link_.Charset(), CharacterSet::Utf8);
    EXPECT_TRUE(link_.CharsetNamed());
    EXPECT_EQ(link_.CharsetReport(), "utf8");
    ASSERT_TRUE(Write(link_, kCp437Text));
    EXPECT_EQ(ReadFd(pair_.peer, kUtf8Text.size()), kUtf8Text);
}

// On telnet a raw 255 must be doubled; the UTF-8 form never holds one.
TEST_F(LinkCharsetTest, TelnetCp437DoublesByte255) {
    Open("cp437", true);
    ASSERT_TRUE(Write(link_, "\xFF"s));
    EXPECT_EQ(ReadFd(pair_.peer, 2), "\xFF\xFF"s);
}

TEST_F(LinkCharsetTest, TelnetUtf8HasNoByte255) {
    Open("utf8", true);
    ASSERT_TRUE(Write(link_, kCp437Text));
    EXPECT_EQ(ReadFd(pair_.peer, kUtf8Text.size()), kUtf8Text);
    EXPECT_EQ(PeerReceivedBeforeMarker(link_, pair_.peer), "");
}

// A codename typed on a UTF-8 terminal, the ë cut between two reads at
// every place: the same keys each time, never two for one character.
TEST_F(LinkCharsetTest, Utf8KeysCutBetweenReadsGiveTheSameKeys) {
    Open("utf8");
    const std::string typed = "Zo\xC3\xAB \xE2\x94\x80!";
    const std::string keys = "Zo\x89 \xC4!";
    for (size_t cut = 1; cut < typed.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(WriteFd(pair_.peer, typed.substr(0, cut)));
        std::string got = KeysNowWaiting(link_, pair_.door);
        ASSERT_TRUE(WriteFd(pair_.peer, typed.substr(cut)));
        got += ReadKeys(link_, pair_.door, keys.size() - got.size());
        EXPECT_EQ(got, keys);
    }
}

// A character left incomplete holds back no key: the next key comes at once.
TEST_F(LinkCharsetTest, IncompleteUtf8CharacterHoldsBackNoKey) {
    Open("utf8");
    ASSERT_TRUE(WriteFd(pair_.peer, "\xE2\x94"));
    EXPECT_EQ(KeysNowWaiting(link_, pair_.door), "");
    ASSERT_TRUE(WriteFd(pair_.peer, "\r"));
    EXPECT_EQ(ReadKeys(link_, pair_.door, 1), "\r");
}

TEST_F(LinkCharsetTest, Cp437CallerKeysPassAsTheyAre) {
    Open("cp437");
    ASSERT_TRUE(WriteFd(pair_.peer, "Zo\x89\xC3\xAB"));
    EXPECT_EQ(ReadKeys(link_, pair_.door, 5), "Zo\x89\xC3\xAB");
}

TEST_F(LinkCharsetTest, UnknownSettingIsCp437AndSaysSo) {
    Open("latin1");
    EXPECT_EQ(link_.Charset(), CharacterSet::Cp437);
    EXPECT_TRUE(link_.CharsetNamed());
    EXPECT_EQ(link_.CharsetReport(), "cp437 (ZEVUR_CHARSET1 names no character set)");
    EXPECT_EQ(PeerReceivedBeforeMarker(link_, pair_.peer), "");  // nothing was asked
}

// ---------------------------------------------------------------------------
// DEL is Backspace, whatever the link and the character set.

struct DeleteCase {
    const char* name;
    const char* charset;
};

class DeleteOnEveryLink : public testing::TestWithParam<DeleteCase> {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    Link link_{clock};
};

const std::string kTypedWithDelete =
    "ab\x7f\x7f"
    "c\x08\r";
const std::string kKeysWithDelete = "ab\b\bc\b\r";

TEST_P(DeleteOnEveryLink, Socket) {
    SocketPair pair;
    ASSERT_TRUE(OpenSocketPair(&pair));
    ASSERT_TRUE(link_.Open(BindPort(1, FdBinding(pair.door), GetParam().charset), 38400));
    ASSERT_TRUE(WriteFd(pair.peer, kTypedWithDelete));
    EXPECT_EQ(ReadKeys(link_, pair.door, kKeysWithDelete.size()), kKeysWithDelete);
}

TEST_P(DeleteOnEveryLink, Telnet) {
    SocketPair pair;
    ASSERT_TRUE(OpenTcpPair(&pair));
    ASSERT_TRUE(link_.Open(BindPort(1, FdBinding(pair.door), GetParam().charset), 38400));
    ASSERT_TRUE(WriteFd(pair.peer, kTypedWithDelete));
    EXPECT_EQ(ReadKeys(link_, pair.door, kKeysWithDelete.size()), kKeysWithDelete);
}

TEST_P(DeleteOnEveryLink, SerialPty) {
    Pty pty;
    ASSERT_TRUE(OpenPty(&pty));
    ASSERT_TRUE(link_.Open(BindPort(1, pty.path, GetParam().charset), 38400));
    ASSERT_TRUE(WriteFd(pty.master, kTypedWithDelete));
    EXPECT_EQ(ReadKeys(link_, pty.slave, kKeysWithDelete.size()), kKeysWithDelete);
}

// Standard input and output are a pty, as a BBS that redirects them leaves
// them; run in a child, which may take them over.
TEST_P(DeleteOnEveryLink, StdioPty) {
    const std::string charset = GetParam().charset;
    const int result = RunInChild([&charset] {
        Pty pty;
        if (!OpenPty(&pty) || dup2(pty.slave, 0) < 0 || dup2(pty.slave, 1) < 0) {
            return 10;
        }
        SystemClock childClock;
        Link link{childClock};
        if (!link.Open(BindPort(1, "stdio", charset), 9600)) {
            return 11;
        }
        WriteFd(pty.master, kTypedWithDelete);
        const std::string got = ReadKeys(link, 0, kKeysWithDelete.size());
        link.Close();
        return got == kKeysWithDelete ? 0 : 12;
    });
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(Charsets, DeleteOnEveryLink,
                         testing::Values(DeleteCase{"Cp437", "cp437"}, DeleteCase{"Utf8", "utf8"}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// auto: the terminal is asked before anything else reaches it.

struct AnswerCase {
    const char* name;
    std::string answer;  // what the terminal has sent by the time the door reads
    CharacterSet set;
    const char* report;
};

const AnswerCase kAnswerCases[] = {
    {"Utf8Terminal", "\x1b[1;2R", CharacterSet::Utf8,
     "utf8 (auto: the terminal answered column 2)"},
    {"Cp437Terminal", "\x1b[1;3R", CharacterSet::Cp437,
     "cp437 (auto: the terminal answered column 3)"},
    {"TerminalThatShowedNothing", "\x1b[7;1R", CharacterSet::Cp437,
     "cp437 (auto: the terminal answered column 1)"},
    // Keys typed before the door showed anything are dropped with the answer.
    {"KeysAroundTheAnswer", "mq\x1b[24;2Rhq", CharacterSet::Utf8,
     "utf8 (auto: the terminal answered column 2)"},
};

class AutoAnswers : public testing::TestWithParam<AnswerCase> {
  protected:
    TestClock clock;  // real until the test sets a time; the process clock too
    ProcessClockScope processClock{clock};
    Link link_{clock};
};

TEST_P(AutoAnswers, ChooseTheSetAndLeaveNoKeys) {
    SocketPair pair;
    ASSERT_TRUE(OpenSocketPair(&pair));
    ASSERT_TRUE(WriteFd(pair.peer, GetParam().answer));
    ASSERT_TRUE(link_.Open(BindPort(1, FdBinding(pair.door), "auto"), 38400));
    EXPECT_EQ(link_.Charset(), GetParam().set);
    EXPECT_EQ(link_.CharsetReport(), GetParam().report);
    // The terminal got the question and the erase, nothing else.
    EXPECT_EQ(PeerReceived(pair.peer), std::string(kProbeRequest) + std::string(kProbeErase));
    EXPECT_EQ(KeysBeforeMarker(link_, pair.peer, pair.door), "");
    ASSERT_TRUE(WriteFd(pair.peer, "r"));
    EXPECT_EQ(ReadKeys(link_, pair.door, 1), "r");
}

INSTANTIATE_TEST_SUITE_P(Probe, AutoAnswers, testing::ValuesIn(kAnswerCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A terminal that never answers: code page 437 after the wait, on the
// fake clock exactly the bound; its answer, should it come late after all,
// is no key, and neither are the bytes of a second one typed later on.
TEST_F(LinkCharsetTest, NoAnswerMeansCp437AfterTheWaitAndALateAnswerIsNoKey) {
    clock.Set(LocalDateTime{2026, 3, 14, 10, 57, 30, 0});
    Open("auto");
    const LocalDateTime now = clock.Now();
    EXPECT_EQ(now.second * 1000 + now.hundredths * 10 - 30000, kProbeWaitMs);
    EXPECT_EQ(link_.Charset(), CharacterSet::Cp437);
    EXPECT_EQ(link_.CharsetReport(), "cp437 (auto: no answer in 1.5 s)");
    EXPECT_EQ(PeerReceived(pair_.peer), std::string(kProbeRequest) + std::string(kProbeErase));

    ASSERT_TRUE(WriteFd(pair_.peer, "m\x1b[1;3Rq"));
    EXPECT_EQ(ReadKeys(link_, pair_.door, 2), "mq");
    ASSERT_TRUE(WriteFd(pair_.peer, "\x1b[1;3R"));
    EXPECT_EQ(ReadKeys(link_, pair_.door, 6), "\x1b[1;3R");
}

// The answer can come in pieces, as a slow line delivers it, and is taken
// as soon as it is whole, well within the wait.
TEST_F(LinkCharsetTest, AnswerInPiecesWithinTheWait) {
    ASSERT_TRUE(OpenSocketPair(&pair_));
    std::thread terminal([this] {
        // Answers once the question has come, in three pieces.
        const std::string question = ReadFd(pair_.peer, kProbeRequest.size());
        if (question != kProbeRequest) {
            return;
        }
        for (const char* piece : {"\x1b[", "1;", "2R"}) {
            WriteFd(pair_.peer, piece);
            usleep(50 * 1000);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const bool opened = link_.Open(BindPort(1, FdBinding(pair_.door), "auto"), 38400);
    const auto took = std::chrono::steady_clock::now() - start;
    terminal.join();
    ASSERT_TRUE(opened);
    EXPECT_EQ(link_.Charset(), CharacterSet::Utf8);
    EXPECT_LT(took, std::chrono::milliseconds(kProbeWaitMs));
}

}  // namespace
