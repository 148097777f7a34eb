// Task stacks on the real PC: heap blocks in the data segment, laid out as on every
// machine (port/machine/stack_block.cpp) with this processor's sizes. There is no host
// below the program, so no overrun room below the guard, no reserve below the counted part
// and no start frames. An interrupt pushes its frames right where the interrupted task's
// stack pointer is, so a task's counted part is its declared size and an eighth, plus one
// interrupt level. The level: the hardware entry's saved registers (48 bytes with the
// processor's), the timer's handler down to its switch (the 40-byte switch frame and the
// choice, about 120 bytes in all) or the BIOS clock it chains to, or the keyboard hook
// through the BIOS (about 140): 192 bytes. The eighth: this compiler's 386 code pushes
// 32-bit words where the declared sizes were written for 16-bit code; the programs' deepest
// tasks use up to 98 % of their declared size for their own frames (docs/realpc.md,
// "Stacks and capacity", has every task's figures). The toolkit's own stacks are counted
// as declared: their code is the dispatcher's passes and the keyboard hook's draining, at
// most 152 of the scheduler stack's 2048 bytes and 122 of the keyboard stack's 4096.
#include "port/machine/stack.h"

#include <cstdint>

extern "C" void oxbow_TaskStart();
extern "C" char __heap_start, __heap_end;  // the heap's bounds in the data segment (dos_exe.ld)
extern "C" void* oxbow_CurrentStackPointer();

namespace pc {
namespace {

constexpr std::uint32_t InitialFlags = 0x0202;  // IF set
constexpr std::size_t InterruptLevelBytes = 192;

}  // namespace

// The frame ResumeHere (entry.S) pops: out-call point, flags, the eight registers of
// POPAD, the return address into oxbow_TaskStart; above it what oxbow_TaskStart takes.
StackPos BuildInitialFrame(void* stackTop, void (*entry)(std::uintptr_t), std::uintptr_t argument,
                           void (*exitRoutine)()) {
  constexpr int Registers = 8;
  auto top = reinterpret_cast<std::uintptr_t>(stackTop) & ~std::uintptr_t(3);
  auto* frame = reinterpret_cast<std::uint32_t*>(top) - (2 + Registers + 4);
  frame[0] = 0;
  frame[1] = InitialFlags;
  for (int i = 0; i < Registers; ++i) frame[2 + i] = 0;
  std::uint32_t* start = frame + 2 + Registers;
  start[0] = std::uint32_t(reinterpret_cast<std::uintptr_t>(&oxbow_TaskStart));
  start[1] = std::uint32_t(reinterpret_cast<std::uintptr_t>(entry));
  start[2] = std::uint32_t(argument);
  start[3] = std::uint32_t(reinterpret_cast<std::uintptr_t>(exitRoutine));
  return frame;
}

// A saved position is the stack pointer of the code that saved it: an interrupt's frame
// lies on the interrupted stack itself, a few dozen bytes, as on any PC. Task stacks are
// heap blocks, and all stacks share the data segment; a position on any other stack (the
// start-up stack, the run time's ending stack, the fallback stack) is given a mark above
// the segment's 64 KB, as if it lay in a segment of its own: the kernel's overrun test of a
// task then leaves it alone, as it leaves a stack in another segment alone.
void* OwnStackPointer(StackPos position) {
  constexpr std::uintptr_t OutsideTaskStacks = 0x40000;
  const auto p = reinterpret_cast<std::uintptr_t>(position);
  const auto heapStart = reinterpret_cast<std::uintptr_t>(&__heap_start);
  const auto heapEnd = reinterpret_cast<std::uintptr_t>(&__heap_end);
  return reinterpret_cast<void*>(p >= heapStart && p < heapEnd ? p : p | OutsideTaskStacks);
}

void RegisterStack(void*, std::size_t, const void*) {}
void UnregisterStack(void*) {}
std::size_t StackCountedBytes(std::size_t size, StackRole role) {
  if (role == StackRole::Toolkit) return size;
  return size + size / 8 + InterruptLevelBytes;
}
std::size_t StackReserve() { return 0; }
std::size_t StackStartFrameBytes() { return 0; }
std::size_t StackOverrunRoom() { return 0; }

void* CurrentStackPointer() { return oxbow_CurrentStackPointer(); }

// An interrupt's handler runs on the interrupted stack: its frames count, as they do in a
// position saved there. (Off the task stacks it is the plain stack pointer: the kernel's
// check then fails and looks again, exactly, at OwnStackPointer of the saved position.)
void* OwnStackPointerHere() {
  void* sp;
  asm volatile("movl %%esp, %0" : "=r"(sp));
  return sp;
}

}  // namespace pc
