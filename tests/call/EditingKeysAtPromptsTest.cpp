// A caller's cursor and editing keys at the places that take keys, through
// the real link: the sequences his terminal sends never become text (the
// codename no longer gets "[3", "[D", "[1"), Delete erases as Backspace does,
// a sequence split across reads is still one key, and a lone Esc reaches the
// chat as it always did, once its escape time is up.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "call/Call.h"
#include "call/KeyInput.h"
#include "call/LineCapture.h"
#include "call/LineEditor.h"
#include "call/SysopKeys.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "link/CallerEditingKeys.h"
#include "tests/call/DoorTestSupport.h"

namespace {

using namespace std::string_literals;

struct PromptCase {
    const char* name;
    std::string typed;
    bool yesNo;            // DoorYesNo; else a codename line (12 characters, kind 2)
    std::string result;    // what the program got
    std::string received;  // what reached the caller
};

const PromptCase kPrompts[] = {
    // The keys of the trap: Delete, the arrows and Home, and the SS3 forms.
    {"CodenameVtKeys", "ab\x1b[D\x1b[3~c\x1b[1~\x1b[A\r", false, "Ac", "Ab\b \bc\r\n"},
    {"CodenameSs3Keys", "ab\x1bOD\x1bOHc\x1bOF\r", false, "Abc", "Abc\r\n"},
    {"CodenameFunctionAndPageKeys", "x\x1b[5~\x1b[6~\x1b[15~\x1bOP\x1b[[A\x1b[1;2C\x1b[2~y\r",
     false, "Xy", "Xy\r\n"},
    {"DeleteOnAnEmptyLine", "\x1b[3~a\r", false, "A", "A\r\n"},
    {"YesNoAfterArrows", "\x1b[B\x1b[Cy", true, "yes", "Y\r\n"},
};

class EditingKeysAtPrompts : public DoorBench, public testing::WithParamInterface<PromptCase> {};

TEST_P(EditingKeysAtPrompts, AreOneKeyThatNoPromptTakes) {
    const PromptCase& c = GetParam();
    ConnectCaller();
    CallerSends(c.typed);
    const std::string result =
        c.yesNo ? (DoorYesNo(call) ? "yes" : "no") : DoorInputLine(call, 12, 2);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(CallerReceived(), c.received);
    EXPECT_FALSE(call.term.MustLeave);
}

INSTANTIATE_TEST_SUITE_P(Prompts, EditingKeysAtPrompts, testing::ValuesIn(kPrompts),
                         [](const auto& row) { return std::string(row.param.name); });

// The end of a sequence comes in the next read (a slow line): it still
// makes the one key.
TEST_F(EditingKeysAtPrompts, SequenceSplitAcrossReads) {
    ConnectCaller();
    CallerSends("ab\x1b[");
    int sleeps = 0;
    clock.SetSleepHook([&] {
        if (++sleeps == 1)
            CallerSends("3~c\r");
    });
    EXPECT_EQ(DoorInputLine(call, 12, 2), "Ac");
    EXPECT_EQ(CallerReceived(), "Ab\b \bc\r\n");
}

// In the chat the caller's keys are written as they come: an arrow writes
// nothing, and a lone Esc, once its escape time is up, is written as it
// always was.
TEST_F(EditingKeysAtPrompts, LoneEscReachesTheChat) {
    ConnectCaller();
    CaptureLine(call);
    CallerSends("xy\x1b[Dz\x1b");
    // The chat sleeps for the escape time, the only thing pending being the
    // caller's Esc; then the sysop ends the chat with his own.
    auto ms = [this] {
        const LocalDateTime now = clock.Now();
        return SecondsSince1970(now) * 1000 + now.hundredths * 10;
    };
    const int64_t start = ms();
    int64_t firstSleepMs = -1;
    int sleeps = 0;
    clock.SetSleepHook([&] {
        if (++sleeps == 1) {
            firstSleepMs = ms() - start;
            call.console.PushKeys("\x1b");
        }
    });
    call.console.PushKeys("\x2E");  // Alt-C, its first byte read already
    HandleSysopKey(call);
    const std::string received = CallerReceived();
    EXPECT_NE(received.find("xyz\x1b"), std::string::npos) << received;
    EXPECT_EQ(received.find("[D"), std::string::npos) << received;
    // The wait woke for the Esc, not at the chat's idle limit.
    EXPECT_GE(firstSleepMs, 0);
    EXPECT_LE(firstSleepMs, kCallerEscapeMs);
    EXPECT_FALSE(call.term.MustLeave);
}

}  // namespace
