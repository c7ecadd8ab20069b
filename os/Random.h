// The one random source of the program: a 32-bit linear congruential
// generator whose state tests and the security sweep set directly.
#pragma once

#include <cstdint>

// Written by Randomize and every draw; the security sweep and the tests set
// it directly.
extern uint32_t RandomSeed;
void Randomize();                  // seeds from the local time of day
uint16_t RandomBelow(uint16_t n);  // 0 .. n-1
bool Chance(uint8_t percent);      // true for percent-1 of 100 draws; 0 and >100 always
