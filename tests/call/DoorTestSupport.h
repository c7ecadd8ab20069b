// A door-core test bench: the fake clock, a headless console whose keyboard
// the test fills, and a caller on the other end of a socketpair that reaches
// the program through the real comm driver and output path.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "call/Call.h"
#include "call/Comm.h"
#include "call/DoorState.h"
#include "call/Output.h"
#include "console/Console.h"
#include "monitor/MonitorServer.h"
#include "os/Clock.h"
#include "os/FakeClock.h"
#include "os/ProcessClock.h"
#include "os/Signals.h"
#include "tests/call/OutputCaller.h"

inline LocalDateTime At(int hour, int minute, int second) {
    return LocalDateTime{2026, 3, 14, hour, minute, second, 0};
}

inline int SecondsOfDay(const LocalDateTime& t) {
    return t.hour * 3600 + t.minute * 60 + t.second;
}

inline int SecondsOfDay(int hour, int minute, int second) {
    return hour * 3600 + minute * 60 + second;
}

class DoorBench : public ::testing::Test {
  protected:
    FakeClock clock;  // the call's, and the process clock for the test's length
    ProcessClockScope processClock{clock};
    Call call{clock};  // the call's state, fresh for each test

    int NowSeconds() { return SecondsOfDay(clock.Now()); }

    void SetUp() override {
        arrivals_.clear();
        scheduled_.clear();
        sleeps_ = 0;
        call.door.SpinnerChars = kDefaultSpinnerChars;
        StartClockAt(At(10, 57, 30));
        clock.SetSleepHook([this] { OnSleep(); });
    }

    void TearDown() override {
        clock.SetSleepHook(nullptr);
        link_.Close();
        connected_ = false;
    }

    // A caller on COM1 through an inherited descriptor, as a BBS hands it,
    // with `charset` as the port's ZEVUR_CHARSET1.
    void ConnectCaller(const std::optional<std::string>& charset = std::nullopt) {
        link_.Open(charset);
        connected_ = true;
    }

    void CallerSends(std::string_view bytes) { link_.Send(bytes); }

    void CallerHangsUp() { link_.HangUp(); }

    // Everything the caller has received so far (the output buffer is
    // handed to the OS first).
    std::string CallerReceived() {
        if (connected_)
            CommFlushOutput(call.comm);
        Drain();
        std::string all;
        for (const auto& arrival : arrivals_) all += arrival.second;
        return all;
    }

    // The bytes that reached the caller while the program was at fake time
    // `seconds` of the day (sent during the pass that ended in a sleep then).
    std::string SentAt(int seconds) {
        std::string bytes;
        for (const auto& arrival : arrivals_) {
            if (arrival.first == seconds)
                bytes += arrival.second;
        }
        return bytes;
    }

    // Sets the fake clock; waits start from there.
    void StartClockAt(const LocalDateTime& when) {
        clock.Set(when);
        lastWake_ = SecondsOfDay(when);
    }

    // Runs `action` at the first sleep that ends at or after `when`.
    void Schedule(const LocalDateTime& when, std::function<void()> action) {
        scheduled_.push_back({SecondsOfDay(when), std::move(action)});
    }

    int SleepCount() const { return sleeps_; }

  private:
    void Drain() {
        std::string got = link_.ReceivedSoFar();
        if (!got.empty())
            arrivals_.push_back({lastWake_, std::move(got)});
    }

    void OnSleep() {
        ++sleeps_;
        // What arrived during this sleep was sent before it began, at the
        // moment of the previous wake (the fake clock only moves in sleeps).
        Drain();
        lastWake_ = NowSeconds();
        const int now = lastWake_;
        for (auto& entry : scheduled_) {
            if (entry.action && entry.when <= now) {
                auto action = std::move(entry.action);
                entry.action = nullptr;
                action();
            }
        }
    }

    struct Scheduled {
        int when;
        std::function<void()> action;
    };

    CallerSocket link_{call};
    bool connected_ = false;
    int sleeps_ = 0;
    int lastWake_ = 0;
    std::vector<std::pair<int, std::string>> arrivals_;
    std::vector<Scheduled> scheduled_;
};

// A row of the local screen without its trailing blanks.
inline std::string ScreenRow(Call& call, int row) {
    std::string text = call.console.RowText(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
