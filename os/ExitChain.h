// The end-of-program chain: handlers run in reverse order of registration at
// every end of the program (normal end, run-time error, ending signals), each
// exactly once. The handlers belong to rooms above this one, which it
// cannot name; each carries what it works on (a handler of the call holds a
// reference to the call, which lives until the chain has run).
#pragma once

#include <functional>

using ExitHandler = std::function<void()>;

void RegisterExitHandler(ExitHandler handler);
// The handler that runs first, or an empty one.
ExitHandler CurrentExitHandler();
// Runs every registered handler not yet run, newest first. Safe to call
// again; a handler that raises a run-time error stops only itself.
void RunExitChain();
