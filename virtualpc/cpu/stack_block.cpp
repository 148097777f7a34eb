// Stacks on the host: the layout of the block behind pc::Stack.
//
// From the lowest address up:
//
//   [ overrun room ][ guard ][ reserve ][ counted part: declared size ][ start frames ]
//
// The counted part is the declared size and holds only the task's own frames: while the
// stack pointer is in it, the interrupt entry and the switch put their frames in the
// reserve below it (see switch.S), so the free-stack count and the stack check measure what
// the task itself used. The start frames above it hold the platform's part of a task's
// first frames (the trampoline's slot and the run time's call of the task procedure), which
// a PC's task does not have. The guard's canary below the reserve catches an overrun that came
// back up before the switch; the overrun room below the guard is where an overrun's frames
// land until the switch that catches it, so they do not reach the heap block below the
// stack. The whole block is registered, so that sanitizers and debuggers follow switches
// onto it.
#include <cstring>

#include "virtualpc/cpu/core.h"
#include "port/machine/stack.h"

namespace pc {

namespace {

std::size_t BelowCounted() { return StackOverrunRoom() + StackGuardSize + StackReserve(); }

// The trampoline's slot and padding (24 bytes with alignment), the run time's frame around
// the task procedure and its return address: 48 bytes at -O2, with room for unoptimised builds.
constexpr std::size_t StartFrameBytes = 64;

std::uint8_t* MemoryOf(const Stack& stack) { return stack.counted - BelowCounted(); }

std::uint8_t* GuardOf(const Stack& stack) { return MemoryOf(stack) + StackOverrunRoom(); }

}  // namespace

// The declared sizes fit an optimised build's frames. An unoptimised or sanitizer-instrumented
// build's frames are about twice as large, so there the counted block is scaled to match, and
// "Stack free" and the stack check count against that: such a build runs every program as
// the release does.
#if defined(__OPTIMIZE__) && !defined(OXBOW_SANITIZED)
constexpr std::size_t CountedBytes(std::size_t size) { return size; }
#else
constexpr std::size_t CountedBytes(std::size_t size) { return 2 * size + 1024; }
#endif

std::size_t StackAllocationBytes(std::size_t size) {
  return BelowCounted() + CountedBytes(size) + StartFrameBytes;
}

void* StackTop(const Stack& stack) { return stack.counted + stack.countedBytes + StartFrameBytes; }

Stack AllocateStack(void* memory, std::size_t size) {
  auto* base = static_cast<std::uint8_t*>(memory);
  const std::size_t total = StackAllocationBytes(size);
  std::memset(base, 0, total);
  Stack stack;
  stack.counted = base + BelowCounted();
  stack.countedBytes = CountedBytes(size);
  stack.size = size;
  PlantStackGuard(GuardOf(stack));
  core::RegisterStack(base, total, stack.counted, true);
  return stack;
}

void* ReleaseStack(const Stack& stack) {
  std::uint8_t* base = MemoryOf(stack);
  UnregisterStack(base);
  return base;
}

// Checked at every switch: the guard lies right below the reserve, found without the
// overrun room's size.
bool StackOverrun(const Stack& stack) {
  return !StackGuardIntact(stack.counted - StackReserve() - StackGuardSize);
}

}  // namespace pc
