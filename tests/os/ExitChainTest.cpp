// The end-of-program chain: newest first, each handler once, a failing
// handler ends only itself. The chain is the process's: each case builds
// and runs its own in a child process.
#include <gtest/gtest.h>

#include <string>

#include "os/ExitChain.h"
#include "os/Files.h"
#include "tests/support/InChild.h"

namespace {

std::string trail;

void HandlerA() {
    trail += "A";
}
void HandlerB() {
    trail += "B";
}
void HandlerC() {
    trail += "C";
}
void Failing() {
    trail += "F";
    RaiseRuntimeError(5);
}
void Late() {
    trail += "L";
}
void RegistersLate() {
    trail += "R";
    RegisterExitHandler(Late);
}
void RunsChainAgain() {
    trail += "X";
    RunExitChain();
}

class ExitChainTest : public ::testing::Test {
  protected:
    void SetUp() override { trail.clear(); }
};

TEST_F(ExitChainTest, NewestFirstAndEachOnce) {
    RunInChild([] {
        EXPECT_FALSE(CurrentExitHandler());
        RunExitChain();  // nothing registered: nothing happens
        RegisterExitHandler(HandlerA);
        RegisterExitHandler(HandlerB);
        EXPECT_EQ(*CurrentExitHandler().target<void (*)()>(), &HandlerB);
        RegisterExitHandler(HandlerC);
        RunExitChain();
        EXPECT_EQ(trail, "CBA");
        RunExitChain();
        EXPECT_EQ(trail, "CBA");
        EXPECT_FALSE(CurrentExitHandler());
    });
}

TEST_F(ExitChainTest, FailingHandlerStopsOnlyItself) {
    RunInChild([] {
        RegisterExitHandler(HandlerA);
        RegisterExitHandler(Failing);
        RegisterExitHandler(HandlerB);
        EXPECT_NO_THROW(RunExitChain());
        EXPECT_EQ(trail, "BFA");
    });
}

TEST_F(ExitChainTest, HandlersAddedOrRunFromInsideTheChain) {
    RunInChild([] {
        RegisterExitHandler(HandlerA);
        RegisterExitHandler(RegistersLate);
        RegisterExitHandler(RunsChainAgain);
        RunExitChain();
        // The nested run finishes the rest; nothing runs twice.
        EXPECT_EQ(trail, "XRLA");
        RunExitChain();
        EXPECT_EQ(trail, "XRLA");
    });
}

TEST_F(ExitChainTest, HandlersRegisteredAfterARunStillRun) {
    RunInChild([] {
        RegisterExitHandler(HandlerA);
        RunExitChain();
        RegisterExitHandler(HandlerB);
        EXPECT_EQ(*CurrentExitHandler().target<void (*)()>(), &HandlerB);
        RunExitChain();
        EXPECT_EQ(trail, "AB");
    });
}

}  // namespace
