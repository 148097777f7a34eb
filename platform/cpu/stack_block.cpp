// Stacks on the host: the layout of the block behind pc::Stack.
//
// From the lowest address up:
//
//   [ overrun room ][ guard, StackGuardSize ][ counted part: declared size + StackReserve() ]
//
// The counted part carries the reserve for interrupt delivery and host frame sizes on top of
// the declared size. The guard's canary below it catches an overrun that the saved position
// alone would miss; the overrun room below the guard is where an overrun's frames land until
// the switch that catches it, so they do not reach the heap block below the stack. The whole
// block is registered, so that sanitizers and debuggers follow switches onto it.
#include <cstring>

#include "port/stack.h"

namespace pc {

namespace {

std::size_t BelowCounted() { return StackOverrunRoom() + StackGuardSize; }

std::uint8_t* MemoryOf(const Stack& stack) { return stack.counted - BelowCounted(); }

}  // namespace

std::size_t StackAllocationBytes(std::size_t size) { return BelowCounted() + size + StackReserve(); }

Stack AllocateStack(void* memory, std::size_t size) {
  auto* base = static_cast<std::uint8_t*>(memory);
  const std::size_t total = StackAllocationBytes(size);
  std::memset(base, 0, total);
  Stack stack;
  stack.counted = base + BelowCounted();
  stack.countedBytes = size + StackReserve();
  stack.size = size;
  PlantStackGuard(stack.counted - StackGuardSize);
  RegisterStack(base, total);
  return stack;
}

void* ReleaseStack(const Stack& stack) {
  std::uint8_t* base = MemoryOf(stack);
  UnregisterStack(base);
  return base;
}

bool StackOverrun(const Stack& stack) { return !StackGuardIntact(stack.counted - StackGuardSize); }

}  // namespace pc
