// The part of a test that trips what is process-wide (a hang-up signal
// caught, handlers joining the end-of-program chain), run in a child
// process, so that none of it reaches the tests that run after it in this
// process. The child prints its own failed checks; they fail the test.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "os/Signals.h"
#include "tests/support/ChildProcess.h"

// Generous: the part is a few milliseconds of work, also under sanitizers.
inline constexpr int kInChildMs = 60000;

inline void RunInChild(const std::function<void()>& part) {
    // What is buffered is printed once, by this process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        part();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ChildProcess child;
    child.Adopt(pid);
    const std::optional<int> status = child.WaitStatus(kInChildMs);
    ASSERT_TRUE(status) << "the child did not end within " << kInChildMs / 1000 << " s";
    if (!WIFEXITED(*status))
        ADD_FAILURE() << "the child ended by signal " << WTERMSIG(*status);
    else
        EXPECT_EQ(WEXITSTATUS(*status), 0) << "the child's checks failed (above): its exit code";
    // The child's hang-up signal wrote to the wake pipe this process shares.
    DrainHangupWake();
}
