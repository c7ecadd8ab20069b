// The end-of-program chain: the handlers registered so far, newest first,
// each run once whichever end of the program comes first.
#include "os/ExitChain.h"

#include <utility>
#include <vector>

#include "os/Files.h"

namespace {

struct Entry {
    ExitHandler handler;
    bool ran;
};

// Process-wide: every end of the program runs it, a run-time error and an
// ending signal's unwinding included, from wherever that end is met.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::vector<Entry> chain;

// The newest handler that has not run yet, or nullptr.
Entry* NextToRun() {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!it->ran)
            return &*it;
    }
    return nullptr;
}

}  // namespace

void RegisterExitHandler(ExitHandler handler) {
    if (handler)
        chain.push_back(Entry{std::move(handler), false});
}

ExitHandler CurrentExitHandler() {
    Entry* next = NextToRun();
    return next != nullptr ? next->handler : ExitHandler{};
}

void RunExitChain() {
    // Marked before it runs, so that a handler which ends the program again
    // (or calls the chain itself) never runs twice. A handler registered
    // while the chain runs is newest and runs next.
    while (Entry* next = NextToRun()) {
        next->ran = true;
        ExitHandler handler = next->handler;
        try {
            handler();
        } catch (...) {
            // A failing handler (a run-time error, or out of memory) ends
            // only itself; the older ones still run.
        }
    }
}
