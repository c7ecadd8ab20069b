// The random source of the program: a 32-bit linear congruential generator
// (multiplier 134775813, increment 1) whose draws scale the state to the
// range asked for.
#include "os/Random.h"

void RandomSource::Randomize(const LocalDateTime& now) {
    uint32_t low = static_cast<uint32_t>(now.hour * 256 + now.minute);
    uint32_t high = static_cast<uint32_t>(now.second * 256 + now.hundredths);
    seed_ = (high << 16) | (low & 0xFFFF);
}
