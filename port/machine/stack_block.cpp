// The layout of a stack block and its guard, the same on every machine; each machine's
// processor library compiles this file with its own sizes (port/machine/stack.h):
//
//   [ overrun room ][ guard ][ reserve ][ counted part ][ start frames ]
//
// The counted part holds only the stack's own frames: the free-stack count and the stack
// check measure what the stack's code used. The guard's canary below the reserve catches
// an overrun that came back up before the switch; the overrun room below the guard is where
// an overrun's frames land until the switch that catches it, so that they do not reach the
// heap block below the stack. The whole block is registered, so that sanitizers and
// debuggers follow switches onto it.
#include <cstdint>
#include <cstring>

#include "port/machine/stack.h"

namespace pc {
namespace {

std::size_t BelowCounted() { return StackOverrunRoom() + StackGuardSize + StackReserve(); }

std::uint8_t* MemoryOf(const Stack& stack) { return stack.counted - BelowCounted(); }

std::uint8_t* GuardOf(const Stack& stack) { return stack.counted - StackReserve() - StackGuardSize; }

// One word of the canary: the guard's own address mixed in, so that a guard copied from
// another stack, or memory that merely looks planted, does not pass.
constexpr std::uintptr_t CanarySeed = std::uintptr_t(0x0B0E57AC4C0FFEEull);
constexpr std::uintptr_t CanaryStep = std::uintptr_t(0x9E3779B97F4A7C15ull);

std::uintptr_t CanaryWord(const void* guardStart, std::size_t index) {
  return CanarySeed ^ (reinterpret_cast<std::uintptr_t>(guardStart) + index * CanaryStep);
}

constexpr std::size_t CanaryWords = StackGuardSize / sizeof(std::uintptr_t);

}  // namespace

std::size_t StackAllocationBytes(std::size_t size) {
  return BelowCounted() + StackCountedBytes(size) + StackStartFrameBytes();
}

Stack AllocateStack(void* memory, std::size_t size) {
  auto* base = static_cast<std::uint8_t*>(memory);
  const std::size_t total = StackAllocationBytes(size);
  std::memset(base, 0, total);
  Stack stack;
  stack.counted = base + BelowCounted();
  stack.countedBytes = StackCountedBytes(size);
  stack.size = size;
  PlantStackGuard(GuardOf(stack));
  RegisterStack(base, total, stack.counted);
  return stack;
}

void* StackTop(const Stack& stack) { return stack.counted + stack.countedBytes + StackStartFrameBytes(); }

void* ReleaseStack(const Stack& stack) {
  std::uint8_t* base = MemoryOf(stack);
  UnregisterStack(base);
  return base;
}

// Checked at every switch, so only the guard's two end words: an overrun comes down from
// the reserve and reaches the top word first; a frame that skipped the rest of the guard
// reaches the bottom word. StackGuardIntact checks every word.
__attribute__((no_sanitize_address)) bool StackOverrun(const Stack& stack) {
  const std::uint8_t* guard = GuardOf(stack);
  const auto* words = reinterpret_cast<const std::uintptr_t*>(guard);
  return words[CanaryWords - 1] != CanaryWord(guard, CanaryWords - 1) || words[0] != CanaryWord(guard, 0);
}

void PlantStackGuard(void* guardStart) {
  auto* words = static_cast<std::uintptr_t*>(guardStart);
  for (std::size_t i = 0; i < CanaryWords; ++i) words[i] = CanaryWord(guardStart, i);
}

// The guard is memory no code owns: the address sanitizer's marks of frames that once lay
// there say nothing about it.
__attribute__((no_sanitize_address)) bool StackGuardIntact(const void* guardStart) {
  const auto* words = static_cast<const std::uintptr_t*>(guardStart);
  for (std::size_t i = 0; i < CanaryWords; ++i) {
    if (words[i] != CanaryWord(guardStart, i)) return false;
  }
  return true;
}

}  // namespace pc
