// Stacks on the real PC: the layout of the block behind pc::Stack.
//
// From the lowest address up:
//
//   [ overrun room ][ guard, StackGuardSize ][ counted part: declared size + StackReserve() ]
//
// The counted part carries the reserve (StackReserve(), see stack.cpp) on top of the
// declared size; the overrun room is empty (StackOverrunRoom() is 0), as no host frame can
// land below a task's stack. The guard's canary below it catches an overrun that the saved position
// alone would miss; the overrun room below the guard is where an overrun's frames land until
// the switch that catches it, so they do not reach the heap block below the stack. The whole
// block is registered, so that sanitizers and debuggers follow switches onto it.
#include <cstring>

#include "port/machine/stack.h"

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

void* StackTop(const Stack& stack) { return stack.counted + stack.countedBytes; }

// A saved position is the stack pointer of the code that saved it: an interrupt's frame
// lies on the interrupted stack itself, a few dozen bytes, as on any PC. (A position
// saved on a stack that is no task's carries its mark above 64 KB, see entry.S.)
void* OwnStackPointer(StackPos position) { return position; }

void* ReleaseStack(const Stack& stack) {
  std::uint8_t* base = MemoryOf(stack);
  UnregisterStack(base);
  return base;
}

bool StackOverrun(const Stack& stack) { return !StackGuardIntact(stack.counted - StackGuardSize); }

}  // namespace pc
