// The built door ended by the sysop's F6 while a command waits for the
// caller's answer (the codename of a hire, the fire question, a sweep's
// traitor offer) and the caller reads as usual: he gets, byte for byte,
// everything up to the question and then the menu's parting line; the door
// ends with exit code 0 and writes the game info file back. The sysop's
// console is a pty that the test drains and types F6 into.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "gamedata/GameInfo.h"
#include "os/Random.h"
#include "spy/SpyRecords.h"
#include "tests/support/ConsoleDoor.h"
#include "tests/support/DoorRun.h"
#include "tests/support/GoldenFiles.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"
#include "tests/support/SweepText.h"
#include "text/TextFormat.h"

namespace {

using menutest::Remote;
using menutest::RemoteLn;

constexpr const char* kF6 = "\033[17~";

const std::string kGreeting =
    RemoteLn(" ~L... and you find yourself walking into the local Vuv Oduvo.");
const std::string kMenuPrompt = RemoteLn("") + Remote("~DYour Command, Sire? (~C?-Help~D): ~L");
const std::string kNoSpyParting =
    RemoteLn(CenterText("~LA spy can be a real help with planning your conquests...  "));
const std::string kSpyParting = RemoteLn(CenterText("~LDon't forget to give your spy orders!  "));

// The three show lines of a sweep with the default spinner.
std::string SweepShowLines() {
    int spinner = 0;
    return menutest::SweepShowLines(spinner);
}

// The first tick whose draws (catch, torture, offer) bring the offer to turn
// the caught spy; with security level 40 every catch succeeds.
int32_t OfferTick(int& tortureDraw) {
    for (int32_t tick = 1; tick < 100000; ++tick) {
        RandomSource random(static_cast<uint32_t>(tick));
        random.Below(100);
        tortureDraw = random.Below(100);
        if (random.Below(100) < 24)
            return tick;
    }
    ADD_FAILURE() << "no tick brings the offer";
    return 0;
}

struct QuestionCase {
    const char* name;
    // Sets the world up for the question and gives its spy records.
    std::function<std::vector<SpyRecord>(menutest::World&)> prepare;
    const char* keys;  // the caller's keys up to the question
    // What the caller gets up to and including the question.
    std::function<std::string(const menutest::World&)> before;
    const std::string* parting;
};

void PrintTo(const QuestionCase& c, std::ostream* os) {
    *os << c.name;
}

const QuestionCase kQuestions[] = {
    {"CodenameOfAHire", [](menutest::World&) { return std::vector<SpyRecord>{}; }, "hb2",
     [](const menutest::World&) {
         return kGreeting + kMenuPrompt + RemoteLn("Hire Spy") +
                "Beta 2              Beta 3              Epsilon 7           \r\n" +
                Remote("~CWhere would you like him to start out: ~K") + "Beta 2\r\n" +
                RemoteLn(
                    "~JNow for the important part... ~KWhat is his Codename (Press ~(ENTER~) "
                    "~Kfor a") +
                Remote("random Codename): ~L");
     },
     &kNoSpyParting},
    {"FireQuestion",
     [](menutest::World&) {
         return std::vector<SpyRecord>{spytest::Spy("Mine", menutest::kCaller, 3, menutest::kHome)};
     },
     "f",
     [](const menutest::World&) {
         return kGreeting + kMenuPrompt + RemoteLn("Fire Spy") +
                Remote("~JAre you ~6ABSOLUTELY SURE~7~J you want to FIRE him???");
     },
     &kSpyParting},
    {"TraitorOfASweep",
     [](menutest::World& world) {
         int torture = 0;
         world.info.SecurityLevel = 40;
         world.info.CurrentTick = OfferTick(torture);
         return std::vector<SpyRecord>{
             spytest::Spy("Caught", menutest::kStranger, 1, menutest::kNextDoor)};
     },
     "s",
     [](const menutest::World& world) {
         int torture = 0;
         OfferTick(torture);
         const std::string revealed =
             torture > 50 ? world.players[menutest::kStranger].name + " sent him!" : "Nothing!";
         return kGreeting + kMenuPrompt + RemoteLn("Security Sweep") + SweepShowLines() +
                RemoteLn("~NYou have caught a ~6SPY~7~N on Beta 3") +
                Remote("~JTorture reveals: ") + RemoteLn(revealed) +
                Remote("~KHe is willing to turn traitor for 100 DTs... Go for it? (Y/N) ");
     },
     &kNoSpyParting},
};

// A pty standing in for the sysop's terminal, drained all the time so that
// drawing the console never waits for the test.
class SysopTerminal {
  public:
    SysopTerminal() {
        if (!pty_.ok())
            return;
        reader_ = std::thread([this] {
            while (!stop_) {
                pollfd p{pty_.master(), POLLIN, 0};
                // Before the door opens its end (and after it closed it)
                // there is nothing to read: look again a little later.
                if (poll(&p, 1, 50) != 1 || pty_.Drain() == 0)
                    poll(nullptr, 0, 10);
            }
        });
    }
    ~SysopTerminal() {
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
    }
    SysopTerminal(const SysopTerminal&) = delete;
    SysopTerminal& operator=(const SysopTerminal&) = delete;

    const std::string& path() const { return pty_.slave(); }
    bool Press(const std::string& keys) {
        return write(pty_.master(), keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }

  private:
    doortest::Pty pty_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

class SysopEndsAtAQuestion : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(SysopEndsAtAQuestion, TheCallerGetsTheTextUpToItThenThePartingLine) {
    const QuestionCase& c = GetParam();
    menutest::World world = menutest::SampleWorld();
    const std::vector<SpyRecord> spies = c.prepare(world);
    menutest::TempDir dir;
    menutest::WriteWorldIn(dir.path(), world);
    if (!spies.empty())
        menutest::WriteFile(dir.path() + "/" + kSpyFileName, spytest::Bytes(spies));
    const std::string info = dir.path() + "/KR-INFO.1";
    struct stat before {};
    ASSERT_EQ(stat(info.c_str(), &before), 0);

    SysopTerminal sysop;
    ASSERT_FALSE(sysop.path().empty());
    doortest::DoorOptions options;
    options.env = {{"ZEVUR_CONSOLE", sysop.path()}, {"TERM", "xterm"}, {"ZEVUR_MONITOR", "none"}};
    if (std::filesystem::exists(doortest::kFaketime)) {
        // The sweep's pauses pass ten times as fast; the door's time limits
        // keep their length in real time.
        options.env.push_back({"LD_PRELOAD", doortest::kFaketime});
        options.env.push_back({"FAKETIME", "+0 x10"});
        options.env.push_back({"DONT_FAKE_MONOTONIC", "1"});
    }
    doortest::Door door(dir.path(), c.keys, options);

    const std::string question = c.before(world);
    std::string got;
    ASSERT_TRUE(door.ReadUntil(question.substr(question.size() - 16), got))
        << menutest::EscapedBytes(got) << door.Output();
    EXPECT_EQ(menutest::EscapedBytes(got), menutest::EscapedBytes(question));
    ASSERT_TRUE(sysop.Press(kF6));
    got += door.Received();
    EXPECT_EQ(door.Wait(), 0) << door.Output();

    EXPECT_EQ(menutest::EscapedBytes(got), menutest::EscapedBytes(question + *c.parting));
    // The game info file was written back, a new file with the same values.
    struct stat after {};
    ASSERT_EQ(stat(info.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(menutest::ReadFile(info), FormatGameInfo(world.info));
    EXPECT_NE(menutest::ReadFile(dir.path() + "/ZEVUR.LOG").find("call end: sysop (F6), exit 0"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Questions, SysopEndsAtAQuestion, ::testing::ValuesIn(kQuestions),
                         [](const ::testing::TestParamInfo<QuestionCase>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
