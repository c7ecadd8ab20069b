// What the built door asks of the system for a visit, traced with strace: at
// start-up each shared file is opened once and ZEVUR.DAT read in large reads,
// the menu's first look for the caller's spy reads nothing, and a screen
// (help, report, the move map) reads PLANETS.KR at most once and reaches the
// caller in one write, with no look at the link per character.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "spy/SpyRecords.h"
#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"

namespace {

using menutest::ReadFile;
using menutest::TempDir;
using menutest::WriteFile;

using doortest::kStrace;

// One traced system call: its name, its first argument, its whole line.
struct Call {
    std::string name;
    std::string line;
    long firstArg = -1;  // a descriptor for most calls
    long result = -1;
};

std::vector<Call> ParseTrace(const std::string& path) {
    static const std::regex kCall(R"(^\d+\s+(\w+)\((-?\d+)?.*\)\s+=\s+(-?\d+))");
    std::vector<Call> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, kCall))
            continue;
        Call call;
        call.name = m[1];
        call.line = line;
        if (m[2].matched)
            call.firstArg = std::stol(m[2]);
        call.result = std::stol(m[3]);
        calls.push_back(call);
    }
    return calls;
}

bool IsWait(const Call& c) {
    // A wait that may sleep (a look without a timeout does not count).
    if (c.name != "poll" && c.name != "ppoll")
        return false;
    return c.line.find(", 0)") == std::string::npos &&
           c.line.find("tv_sec=0, tv_nsec=0}") == std::string::npos;
}

bool IsLook(const Call& c) {
    return (c.name == "poll" || c.name == "ppoll") && !IsWait(c);
}

bool WritesToCaller(const Call& c) {
    return (c.name == "write" || c.name == "sendto" || c.name == "sendmsg") && c.firstArg == 3;
}

bool Opens(const Call& c, const std::string& file) {
    return c.name == "openat" && c.line.find("\"" + file + "\"") != std::string::npos;
}

// The calls from the read that takes `key` from the caller up to the next
// wait that may sleep: the work of the screen that key asks for.
std::vector<Call> ScreenOf(const std::vector<Call>& calls, char key) {
    const std::string taken = std::string("\"") + key + "\"";
    std::vector<Call> screen;
    bool in = false;
    for (const Call& c : calls) {
        if (!in) {
            in = (c.name == "read" || c.name == "recvfrom") && c.firstArg == 3 && c.result == 1 &&
                 c.line.find(taken) != std::string::npos;
            continue;
        }
        if (IsWait(c))
            break;
        screen.push_back(c);
    }
    return screen;
}

// The calls before the first wait that may sleep: the start-up.
std::vector<Call> StartUp(const std::vector<Call>& calls) {
    std::vector<Call> out;
    for (const Call& c : calls) {
        if (IsWait(c))
            break;
        out.push_back(c);
    }
    return out;
}

template <typename P>
int Count(const std::vector<Call>& calls, P p) {
    int n = 0;
    for (const Call& c : calls) n += p(c) ? 1 : 0;
    return n;
}

class SyscallBudget : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kStrace))
            GTEST_SKIP() << "strace is not installed";
        world_ = menutest::SampleWorld();
        InDir([&] {
            menutest::WriteWorld(world_);
            menutest::WriteInfoFile(world_.info, 1);
            // The caller's spy at home, and enough foreign spies for a
            // rewrite (arrivals, a fired one) over several chunks.
            std::vector<SpyRecord> spies{
                spytest::Spy("Bond", world_.info.PlayerNumber, 4, menutest::kHome)};
            for (int i = 0; i < 4000; ++i) {
                const auto at = static_cast<uint8_t>(i % 100);
                spies.push_back(spytest::Spy("F" + std::to_string(i),
                                             static_cast<uint8_t>(i % 7 == 0 ? 255 : 5), 50, at,
                                             static_cast<uint8_t>((at + 1) % 100),
                                             i % 2 == 0 ? 0 : world_.info.CurrentTick));
            }
            WriteFile(kSpyFileName, spytest::Bytes(spies));
        });
    }
    template <typename F>
    void InDir(F f) {
        const auto old = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        f();
        std::filesystem::current_path(old);
    }

    // Runs a visit of `keys` (each sent once the text before it arrived)
    // under strace and returns its calls.
    std::vector<Call> TracedVisit(const std::vector<std::pair<std::string, char>>& steps,
                                  doortest::DoorOptions options = {}) {
        const std::string trace = dir_.path() + "/trace.txt";
        options.prefix = {kStrace, "-f", "-qq", "-s", "64", "-o", trace, "--"};
        options.screenDump = false;  // its writes would be counted
        doortest::Door door(dir_.path(), "", options);
        std::string got;
        for (const auto& [text, key] : steps) {
            EXPECT_TRUE(door.ReadUntil(text, got)) << "waiting for " << text << " in " << got;
            got.clear();
            door.Send(std::string(1, key));
        }
        door.Received();
        EXPECT_EQ(door.Wait(), 0);
        return ParseTrace(trace);
    }

    TempDir dir_;
    menutest::World world_;
};

const std::string kPrompt = "Sire?";

TEST_F(SyscallBudget, StartUpOpensEachSharedFileOnceAndTheMenuReadsNoSpyAgain) {
    const std::vector<Call> calls = TracedVisit({{kPrompt, 'Q'}});
    const std::vector<Call> start = StartUp(calls);
    // The pass decides on ZEVUR.DAT read without the lock, then reads it
    // once more under the lock, as it writes the new file, to know it is
    // still the version it decided on: two opens, the first before the lock.
    EXPECT_EQ(Count(start, [](const Call& c) { return Opens(c, "ZEVUR.DAT"); }), 2);
    EXPECT_EQ(Count(start, [](const Call& c) { return Opens(c, "PLANETS.KR"); }), 1);
    EXPECT_EQ(Count(start, [](const Call& c) { return Opens(c, "MSGSTACK.KR"); }), 1);
    int lockFd = -1;
    bool locked = false;
    bool looked = false;
    for (const Call& c : start) {
        if (Opens(c, "ZEVUR.LCK"))
            lockFd = static_cast<int>(c.result);
        else if (c.name == "fcntl" && c.firstArg == lockFd && c.result == 0)
            locked = true;
        else if (c.name == "close" && c.firstArg == lockFd)
            locked = false;
        if (Opens(c, "ZEVUR.DAT") && !looked) {
            EXPECT_FALSE(locked) << "the first read of ZEVUR.DAT waited for the lock";
            looked = true;
        }
    }
    EXPECT_TRUE(looked);
    // 4001 records are 84 021 bytes: two reads of up to 64 KiB, each time.
    int spyFd = -1;
    int spyReads = 0;
    for (const Call& c : start) {
        if (Opens(c, "ZEVUR.DAT"))
            spyFd = static_cast<int>(c.result);
        else if (c.name == "close" && c.firstArg == spyFd)
            spyFd = -1;
        else if (c.name == "read" && spyFd >= 0 && c.firstArg == spyFd)
            ++spyReads;
    }
    EXPECT_EQ(spyReads, 4);
    // One append of every sighting.
    int stackFd = -1;
    int stackWrites = 0;
    for (const Call& c : start) {
        if (Opens(c, "MSGSTACK.KR"))
            stackFd = static_cast<int>(c.result);
        else if (c.name == "close" && c.firstArg == stackFd)
            stackFd = -1;
        else if ((c.name == "write" || c.name == "pwrite64") && stackFd >= 0 &&
                 c.firstArg == stackFd)
            ++stackWrites;
    }
    EXPECT_EQ(stackWrites, 1);
}

// The calls from the start up to the first write to the caller.
std::vector<Call> BeforeFirstByte(const std::vector<Call>& calls) {
    std::vector<Call> out;
    for (const Call& c : calls) {
        if (WritesToCaller(c))
            break;
        out.push_back(c);
    }
    return out;
}

// What the calls do with `file` while a descriptor opened for it is open:
// its opens, its looks (fstat), its reads and its writes.
struct FileUse {
    int opens = 0;
    int looks = 0;
    int reads = 0;
    int writes = 0;
};

FileUse UseOf(const std::vector<Call>& calls, const std::string& file) {
    FileUse use;
    int fd = -1;
    for (const Call& c : calls) {
        if (Opens(c, file)) {
            ++use.opens;
            fd = static_cast<int>(c.result);
        } else if (fd >= 0 && c.firstArg == fd) {
            if (c.name == "close")
                fd = -1;
            else if (c.name == "fstat" || c.name == "newfstatat")
                ++use.looks;
            else if (c.name == "read" || c.name == "pread64")
                ++use.reads;
            else if (c.name == "write" || c.name == "pwrite64")
                ++use.writes;
        }
    }
    return use;
}

bool StatsTheDirectory(const Call& c) {
    return (c.name == "newfstatat" || c.name == "stat") &&
           c.line.find("\".\"") != std::string::npos;
}

// A start without records before the caller's first byte: each host file is
// opened and looked at once and read in one read, the call log gets one
// write, and the game directory is not looked at again for every open.
TEST_F(SyscallBudget, AStartWithoutRecordsLooksAtEachFileOnce) {
    InDir([] { std::filesystem::remove(kSpyFileName); });
    const std::vector<Call> start = BeforeFirstByte(TracedVisit({{kPrompt, 'Q'}}));
    const std::vector<std::string> files = {"ALLIES.DAT", "KR-INFO.1", "PLANETS.KR", "USERS.KR",
                                            world_.info.MapName + ".KR"};
    for (const std::string& file : files) {
        const FileUse use = UseOf(start, file);
        EXPECT_EQ(use.opens, 1) << file;
        EXPECT_EQ(use.looks, 1) << file;
        EXPECT_LE(use.reads, 1) << file;  // USERS.KR: its length is all the start needs
        EXPECT_EQ(use.writes, 0) << file;
    }
    const FileUse log = UseOf(start, "ZEVUR.LOG");
    EXPECT_EQ(log.opens, 1);
    EXPECT_EQ(log.writes, 1);
    // The scan's, the node lock's, the host files' and the two looks for
    // ZEVUR.DAT; the opens of the host files add none.
    EXPECT_LE(Count(start, StatsTheDirectory), 5);
}

// A caller on a port waits for no monitor socket: it is made once his first
// screen has gone to him, and it is made.
TEST_F(SyscallBudget, TheMonitorSocketIsMadeAfterTheFirstScreen) {
    const std::string sockets = dir_.path() + "/monitors";
    std::filesystem::create_directory(sockets);
    std::filesystem::permissions(sockets, std::filesystem::perms::owner_all);
    doortest::DoorOptions options;
    options.env = {{"ZEVUR_MONITOR_DIR", sockets}};
    const std::vector<Call> calls = TracedVisit({{kPrompt, 'Q'}}, options);
    int firstWrite = -1;
    int bound = -1;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (firstWrite < 0 && WritesToCaller(calls[i]))
            firstWrite = static_cast<int>(i);
        if (bound < 0 && calls[i].name == "bind" && calls[i].result == 0)
            bound = static_cast<int>(i);
    }
    ASSERT_GE(firstWrite, 0);
    ASSERT_GE(bound, 0) << "no monitor socket was made";
    EXPECT_GT(bound, firstWrite);
}

// Help, the report and the move map: each screen reaches the caller in one
// write, without a look at the link per character, and the map reads the
// planets once (the report reads its one planet fresh).
TEST_F(SyscallBudget, AScreenIsOneWriteWithoutALookPerCharacter) {
    const std::vector<Call> calls = TracedVisit(
        {{kPrompt, '?'}, {kPrompt, 'R'}, {kPrompt, 'M'}, {"Where? ", '\r'}, {kPrompt, 'Q'}});
    struct Screen {
        char key;
        int planetOpens;
    } screens[] = {{'?', 0}, {'R', 1}, {'M', 1}};
    for (const Screen& s : screens) {
        const std::vector<Call> screen = ScreenOf(calls, s.key);
        ASSERT_FALSE(screen.empty()) << s.key;
        EXPECT_EQ(Count(screen, WritesToCaller), 1) << s.key;
        EXPECT_EQ(Count(screen, IsLook), 0) << s.key;
        EXPECT_EQ(Count(screen, [](const Call& c) { return Opens(c, "PLANETS.KR"); }),
                  s.planetOpens)
            << s.key;
    }
    // The help screen needs no more than a handful of calls in all.
    EXPECT_LE(ScreenOf(calls, '?').size(), 10u);
}

}  // namespace
