// The one random source of the program: a 32-bit linear congruential
// generator (multiplier 134775813, increment 1) whose draws scale the state
// to the range asked for.
#include "os/Random.h"

#include "os/Clock.h"

uint32_t RandomSeed = 0;

void Randomize() {
    LocalDateTime now = ClockNow();
    uint32_t low = static_cast<uint32_t>(now.hour * 256 + now.minute);
    uint32_t high = static_cast<uint32_t>(now.second * 256 + now.hundredths);
    RandomSeed = (high << 16) | (low & 0xFFFF);
}

uint16_t RandomBelow(uint16_t n) {
    RandomSeed = RandomSeed * 134775813u + 1u;
    return static_cast<uint16_t>((static_cast<uint64_t>(RandomSeed) * n) >> 32);
}

bool Chance(uint8_t percent) {
    uint16_t draw = RandomBelow(100);
    // In 16 bits, so that 0 becomes 65535 and always wins.
    uint16_t threshold = static_cast<uint16_t>(percent - 1);
    return threshold > draw;
}
