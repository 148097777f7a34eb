// Task stacks on the real PC: heap blocks in the data segment, laid out as on every
// machine (port/machine/stack_block.cpp) with this processor's sizes. There is no host
// below the program, so no overrun room below the guard, no reserve below the counted part
// and no start frames. An interrupt pushes its frames right where the interrupted task's
// stack pointer is, so the counted part is the declared size plus one interrupt level: the
// hardware entry's saved registers (46 bytes), the timer's handler down to its switch onto
// the scheduler stack, or the BIOS clock it chains to (about 120 bytes more), measured with
// KERNTEST's polling task. The declared sizes were written for 16-bit code; this
// compiler's 386 code pushes 32-bit words and returns through 32-bit addresses, and the
// programs' deepest tasks (popdemo's status task in the run time's text output) need a
// quarter more: the factor is 5/4 (docs/realpc.md has the figures).
#include "port/machine/stack.h"

#include <cstdint>

extern "C" void oxbow_TaskStart();
extern "C" void* oxbow_CurrentStackPointer();

namespace pc {
namespace {

constexpr std::uint32_t InitialFlags = 0x0202;  // IF set
constexpr std::size_t InterruptLevelBytes = 192;

}  // namespace

// The frame ResumeHere (entry.S) pops: out-call point, flags, edi, esi, ebx, ebp, the
// return address into oxbow_TaskStart; above it what oxbow_TaskStart takes.
StackPos BuildInitialFrame(void* stackTop, void (*entry)(std::uintptr_t), std::uintptr_t argument,
                           void (*exitRoutine)()) {
  auto top = reinterpret_cast<std::uintptr_t>(stackTop) & ~std::uintptr_t(3);
  auto* frame = reinterpret_cast<std::uint32_t*>(top) - 10;
  frame[0] = 0;
  frame[1] = InitialFlags;
  frame[2] = frame[3] = frame[4] = frame[5] = 0;
  frame[6] = std::uint32_t(reinterpret_cast<std::uintptr_t>(&oxbow_TaskStart));
  frame[7] = std::uint32_t(reinterpret_cast<std::uintptr_t>(entry));
  frame[8] = std::uint32_t(argument);
  frame[9] = std::uint32_t(reinterpret_cast<std::uintptr_t>(exitRoutine));
  return frame;
}

// A saved position is the stack pointer of the code that saved it: an interrupt's frame
// lies on the interrupted stack itself, a few dozen bytes, as on any PC. (A position
// saved on a stack that is no task's carries its mark above 64 KB, see entry.S.)
void* OwnStackPointer(StackPos position) { return position; }

void RegisterStack(void*, std::size_t, const void*) {}
void UnregisterStack(void*) {}
std::size_t StackCountedBytes(std::size_t size) { return size + size / 4 + InterruptLevelBytes; }
std::size_t StackReserve() { return 0; }
std::size_t StackStartFrameBytes() { return 0; }
std::size_t StackOverrunRoom() { return 0; }

void* CurrentStackPointer() { return oxbow_CurrentStackPointer(); }

}  // namespace pc
