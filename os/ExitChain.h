// The end-of-program chain: handlers run in reverse order of registration at
// every end of the program (normal end, run-time error, ending signals), each
// exactly once. Plain function pointers: the handlers belong to rooms above
// this one, which it cannot name.
#pragma once

using ExitHandler = void (*)();

void RegisterExitHandler(ExitHandler handler);
// The handler that runs first, or nullptr; lets a module remember what it
// hands over to, as the start-up does with PreviousExitHandler.
ExitHandler CurrentExitHandler();
// Runs every registered handler not yet run, newest first. Safe to call
// again; a handler that raises a run-time error stops only itself.
void RunExitChain();
// Forgets all handlers (tests).
void ResetExitChainForTests();
