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
    uint16_t Below(uint16_t n);                // 0 .. n-1
    bool Chance(uint8_t percent);              // true for percent-1 of 100 draws; 0 and >100 always

  private:
    uint32_t seed_ = 0;
};
