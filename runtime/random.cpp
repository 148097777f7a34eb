// A 32-bit linear congruential generator (multiplier and increment of the classic
// full-period pair): fixed seed, so every run repeats the same sequence until seeded.
#include "port/runtime/random.h"

#include "port/machine/cpu.h"

namespace rt {
namespace {

constexpr std::uint32_t InitialSeed = 0x4F58424Fu;
std::uint32_t state = InitialSeed;

std::uint32_t Next() {
  state = state * 1664525u + 1013904223u;
  return state;
}

}  // namespace

// The high bits of an LCG are its good ones: scale them into the range instead of taking
// a remainder of the low bits.
std::uint16_t Random(std::uint16_t range) {
  if (range == 0) return 0;
  return std::uint16_t((std::uint64_t(Next()) * range) >> 32);
}

// The time of day from DOS 2Ch: hours, minutes, seconds and hundredths.
void Randomize() {
  pc::Registers r;
  r.SetAH(0x2C);
  pc::Interrupt(0x21, r);
  SetRandomSeed(std::uint32_t(r.cx) << 16 | r.dx);
}

void SetRandomSeed(std::uint32_t seed) { state = seed; }

}  // namespace rt
