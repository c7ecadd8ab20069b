// A caller on a socketpair for the benchmarks: the door's COM1 is one end,
// the benchmark holds the other, with the remote duties of a real call on.
#pragma once

#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "call/Call.h"
#include "call/Comm.h"
#include "call/DoorState.h"
#include "call/TermState.h"
#include "console/Console.h"

// Fills sv (sv[1] is the caller's end); false when the link does not open.
inline bool OpenBenchCaller(Call& call, int sv[2]) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        std::perror("socketpair");
        return false;
    }
    const std::string binding = "fd:" + std::to_string(sv[0]);
    if (!CommOpen(call.comm, 38400, ParsePortBinding(1, binding.c_str()))) {
        std::fprintf(stderr, "cannot open the socket as COM1\n");
        return false;
    }
    call.term.RemoteOff = false;
    call.term.RemoteTextOff = false;
    call.term.CarrierCheckOff = false;
    return true;
}
