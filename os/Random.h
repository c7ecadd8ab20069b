// The random source of the program: a 32-bit linear congruential generator
// whose state is a value. The call's Game holds the one source; tests and the
// security sweep set its seed directly.
#pragma once

#include <cstdint>

#include "os/Clock.h"

class RandomSource {
  public:
    RandomSource() = default;
    explicit RandomSource(uint32_t seed) : seed_(seed) {}

    // The state the next draw steps from; written by every draw.
    uint32_t Seed() const { return seed_; }
    void SetSeed(uint32_t seed) { seed_ = seed; }

    void Randomize(const LocalDateTime& now);  // seeds from the time of day
    // 0 .. n-1. Defined here, as Chance is, so that the entry pass's one
    // draw per record costs no call.
    uint16_t Below(uint16_t n) {
        seed_ = seed_ * 134775813u + 1u;
        return static_cast<uint16_t>((static_cast<uint64_t>(seed_) * n) >> 32);
    }
    // True for percent-1 of 100 draws; 0 and >100 always.
    bool Chance(uint8_t percent) {
        const uint16_t draw = Below(100);
        // In 16 bits, so that 0 becomes 65535 and always wins.
        const auto threshold = static_cast<uint16_t>(percent - 1);
        return threshold > draw;
    }

    // Chance(percent) when `draw` is set; otherwise false, the state left as
    // it was. Made without a branch on `draw` or on the outcome, for a pass
    // over many records whose draws no predictor can guess.
    bool ChanceWhen(bool draw, uint8_t percent) {
        const uint32_t next = seed_ * 134775813u + 1u;
        seed_ = draw ? next : seed_;
        const auto value = static_cast<uint16_t>((static_cast<uint64_t>(next) * 100) >> 32);
        const auto threshold = static_cast<uint16_t>(percent - 1);
        return draw & (threshold > value);
    }

  private:
    uint32_t seed_ = 0;
};
