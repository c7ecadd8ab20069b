// What every clock shares: the local calendar's arithmetic and the poll of
// the descriptors a wait watches.
#include "os/Clock.h"

#include <poll.h>

#include <cerrno>
#include <cstddef>

#include "os/Signals.h"

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

// A hang-up signal counts as ready so that the caller looks at the carrier
// again: its handler writes to a pipe that is polled too, so one that
// arrives between the look at its flag and the sleep still ends the sleep at
// once, without a change of the signal mask around every wait.
bool PollDescriptors(const std::vector<int>& fds, const std::vector<int>& writeFds, int timeoutMs,
                     std::vector<int>* ready) {
    std::vector<pollfd> p;
    p.reserve(fds.size() + writeFds.size() + 1);
    for (int fd : fds) {
        if (fd >= 0) {
            p.push_back(pollfd{fd, POLLIN, 0});
        }
    }
    for (int fd : writeFds) {
        if (fd >= 0) {
            p.push_back(pollfd{fd, POLLOUT, 0});
        }
    }
    const int wake = HangupWakeFd();
    if (wake >= 0) {
        p.push_back(pollfd{wake, POLLIN, 0});
    }
    if (HangupSignalled()) {
        return true;
    }
    const int n = poll(p.data(), p.size(), timeoutMs < 0 ? -1 : timeoutMs);
    if (n < 0) {
        return errno == EINTR;
    }
    if (wake >= 0 && (p.back().revents & POLLIN) != 0) {
        if (HangupSignalled()) {
            return true;
        }
        DrainHangupWake();  // a signal of a forked child that shares the pipe
    }
    bool any = false;
    const std::size_t own = p.size() - (wake >= 0 ? 1 : 0);
    for (std::size_t i = 0; i < own; ++i) {
        const pollfd& q = p[i];
        if (q.revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)) {
            any = true;
            if (ready == nullptr) {
                break;
            }
            ready->push_back(q.fd);
        }
    }
    return any;
}

int64_t SecondsSince1970(const LocalDateTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + int64_t{t.hour} * 3600 +
           int64_t{t.minute} * 60 + t.second;
}

LocalDateTime LocalDateTimeOfMs(int64_t ms) {
    const int64_t days = FloorDiv(ms, 86400000);
    const int64_t msOfDay = ms - days * 86400000;
    LocalDateTime t{};
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(msOfDay / 3600000);
    t.minute = static_cast<int>(msOfDay / 60000 % 60);
    t.second = static_cast<int>(msOfDay / 1000 % 60);
    t.hundredths = static_cast<int>(msOfDay % 1000 / 10);
    return t;
}
