// A caller on the far end of a socketpair, bound as COM1 through the comm
// driver, for tests of the output path and the key wait: what the program
// sends is read back byte for byte, and bytes are sent as the caller would.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "call/Call.h"
#include "call/Comm.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "os/Clock.h"
#include "os/Signals.h"
#include "tests/support/LinkFixtures.h"

class CallerSocket {
  public:
    explicit CallerSocket(Call& forCall) : call(forCall) {}
    // Opens COM1 on a fresh socketpair and switches the remote duties on;
    // `charset` is the port's ZEVUR_CHARSET1.
    void Open(const std::optional<std::string>& charset = std::nullopt) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        programEnd_ = sv[0];
        callerEnd_ = sv[1];
        ASSERT_EQ(fcntl(callerEnd_, F_SETFL, fcntl(callerEnd_, F_GETFL) | O_NONBLOCK), 0);
        const std::string binding = "fd:" + std::to_string(programEnd_);
        ASSERT_TRUE(CommOpen(call.comm, 38400, linktest::BindPort(1, binding, charset)));
        call.term.RemoteOff = false;
        call.term.RemoteTextOff = false;
        call.term.CarrierCheckOff = false;
    }
    ~CallerSocket() { Close(); }
    void Close() {
        CommClose(call.comm);
        if (callerEnd_ >= 0) {
            close(callerEnd_);
        }
        if (programEnd_ >= 0) {
            close(programEnd_);
        }
        callerEnd_ = programEnd_ = -1;
    }
    // A fresh connection, as if the caller had dialled in again.
    void Reopen() {
        Close();
        Open();
    }
    // Everything the program has sent so far. The output buffer is handed
    // to the OS first; on a socketpair the bytes are then readable at once.
    std::string Received() {
        CommFlushOutput(call.comm);
        return ReceivedSoFar();
    }
    // What has reached the OS, without handing over the output buffer.
    std::string ReceivedSoFar() {
        std::string got;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(callerEnd_, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    void Send(std::string_view bytes) {
        ASSERT_EQ(write(callerEnd_, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The caller stops taking bytes while the connection still looks open:
    // the next write the program makes fails.
    void StopReading() { ASSERT_EQ(shutdown(callerEnd_, SHUT_RD), 0); }
    void HangUp() {
        close(callerEnd_);
        callerEnd_ = -1;
    }

  private:
    Call& call;
    int programEnd_ = -1;
    int callerEnd_ = -1;
};

// Bytes shown readably in failure messages.
inline std::string Escaped(std::string_view s) {
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out;
}
