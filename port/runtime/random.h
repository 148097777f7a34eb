// Random numbers: the same sequence on every run unless seeded.
#pragma once

#include <cstdint>

namespace rt {

// A value from 0 to range - 1 (0 for a range of 0).
std::uint16_t Random(std::uint16_t range);
void Randomize();                      // seed from the clock
void SetRandomSeed(std::uint32_t seed);

}  // namespace rt
