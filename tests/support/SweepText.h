// What a caller is sent for a security sweep's three show lines, for the
// tests that compare a sweep's bytes with what they expect.
#pragma once

#include <string>

#include "tests/support/MenuWorld.h"

namespace menutest {

// The three show lines, each with its spinner turning 250 times; the
// spinner goes on from `spinner` and is left where it stopped.
inline std::string SweepShowLines(int& spinner) {
    std::string out = RemoteLn("");
    for (const char* line : {"~KChecking security records for spy activity...",
                             "~LChecking immigration records for spy activity...",
                             "~PChecking border records for spy activity..."}) {
        out += Remote(line);
        for (int i = 0; i < 250; ++i) {
            out += ">-<|"[spinner];
            out += '\b';
            spinner = (spinner + 1) % 4;
        }
        out += RemoteLn("");
    }
    return out;
}

}  // namespace menutest
