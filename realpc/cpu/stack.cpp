// Task stacks on the real PC: heap blocks in the data segment, laid out as on every
// machine (port/machine/stack_block.cpp) with this processor's sizes. There is no host
// below the program, so no overrun room below the guard and no start frames; but the sizes
// programs declare were made for 16-bit code, and this compiler's 386 code pushes 32-bit
// words and keeps larger frames, with an interrupt's entry frame and the timer handler's
// frames on top (measured: a task declared with 100 bytes uses 209, a keyboard-polling task
// declared with 500 uses 646). Every counted part therefore gets a fixed 512 bytes on top
// of its declared size.
#include "port/machine/stack.h"

#include <cstdint>

extern "C" void oxbow_TaskStart();
extern "C" void* oxbow_CurrentStackPointer();

namespace pc {
namespace {

constexpr std::uint32_t InitialFlags = 0x0202;  // IF set
constexpr std::size_t ExtraFor32BitFrames = 512;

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
std::size_t StackCountedBytes(std::size_t size) { return size + ExtraFor32BitFrames; }
std::size_t StackReserve() { return 0; }
std::size_t StackStartFrameBytes() { return 0; }
std::size_t StackOverrunRoom() { return 0; }

void* CurrentStackPointer() { return oxbow_CurrentStackPointer(); }

}  // namespace pc
