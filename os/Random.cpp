// The random source of the program: a 32-bit linear congruential generator
// (multiplier 134775813, increment 1) whose draws scale the state to the
// range asked for.
#include "os/Random.h"

void RandomSource::Randomize(const LocalDateTime& now) {
    uint32_t low = static_cast<uint32_t>(now.hour * 256 + now.minute);
    uint32_t high = static_cast<uint32_t>(now.second * 256 + now.hundredths);
    seed_ = (high << 16) | (low & 0xFFFF);
}

uint16_t RandomSource::Below(uint16_t n) {
    seed_ = seed_ * 134775813u + 1u;
    return static_cast<uint16_t>((static_cast<uint64_t>(seed_) * n) >> 32);
}

bool RandomSource::Chance(uint8_t percent) {
    uint16_t draw = Below(100);
    // In 16 bits, so that 0 becomes 65535 and always wins.
    uint16_t threshold = static_cast<uint16_t>(percent - 1);
    return threshold > draw;
}
