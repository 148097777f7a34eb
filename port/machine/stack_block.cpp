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

}  // namespace

std::size_t StackAllocationBytes(std::size_t size, StackRole role) {
  return BelowCounted() + StackCountedBytes(size, role) + StackStartFrameBytes();
}

Stack AllocateStack(void* memory, std::size_t size, StackRole role) {
  auto* base = static_cast<std::uint8_t*>(memory);
  const std::size_t total = StackAllocationBytes(size, role);
  std::memset(base, 0, total);
  Stack stack;
  stack.counted = base + BelowCounted();
  stack.countedBytes = StackCountedBytes(size, role);
  stack.size = size;
  stack.guard = GuardOf(stack);
  PlantStackGuard(stack.guard);
  RegisterStack(base, total, stack.counted);
  return stack;
}

void* StackTop(const Stack& stack) { return stack.counted + stack.countedBytes + StackStartFrameBytes(); }

void* ReleaseStack(const Stack& stack) {
  std::uint8_t* base = MemoryOf(stack);
  UnregisterStack(base);
  return base;
}

bool StackOverrun(const Stack& stack) { return !StackGuardEndsIntact(GuardOf(stack)); }

void PlantStackGuard(void* guardStart) {
  auto* words = static_cast<std::uintptr_t*>(guardStart);
  for (std::size_t i = 0; i < StackCanaryWords; ++i) words[i] = StackCanaryWord(guardStart, i);
}

// The guard is memory no code owns: the address sanitizer's marks of frames that once lay
// there say nothing about it.
__attribute__((no_sanitize_address)) bool StackGuardIntact(const void* guardStart) {
  const auto* words = static_cast<const std::uintptr_t*>(guardStart);
  for (std::size_t i = 0; i < StackCanaryWords; ++i) {
    if (words[i] != StackCanaryWord(guardStart, i)) return false;
  }
  return true;
}

}  // namespace pc
