// Stack primitives for the dispatcher.
//
// A stack position is where a stopped flow of control can be resumed. The switch saves
// the callee-saved registers and whatever else of the processor's state the machine keeps
// per task (the flags on a real PC; on the virtual PC also its IF, nesting counts, errno
// and the C++ runtime's exception globals) on the stack being left, so a position is a
// single pointer.
#pragma once

#include <cstddef>
#include <cstdint>

// The three stack primitives are each machine's assembly, with C linkage; the contract's
// names below call them.
extern "C" {
void oxbow_SwitchStacks(void** slot, void* newTop, void (*fn)());
[[noreturn]] void oxbow_ContinueOnStack(void* newTop, void (*fn)());
[[noreturn]] void oxbow_ResumePosition(void* position);
}

namespace pc {

using StackPos = void*;

// Save the current position into *slot and call fn on the stack whose top is newTop.
// When fn returns, resume whatever position *slot then holds: this caller's own, or
// another task's if fn replaced it.
inline void SwitchStacks(StackPos* slot, void* newTop, void (*fn)()) { oxbow_SwitchStacks(slot, newTop, fn); }

// Build the initial frame of a new stack whose top is stackTop (the address just past
// the block's end). Resuming the returned position calls entry(argument) with fresh
// per-task state (IF set); if entry returns, exitRoutine is called (it must not return).
StackPos BuildInitialFrame(void* stackTop, void (*entry)(std::uintptr_t), std::uintptr_t argument,
                           void (*exitRoutine)());

// Continue on another stack for good: call fn on newTop; fn must not return.
[[noreturn]] inline void ContinueOnStack(void* newTop, void (*fn)()) { oxbow_ContinueOnStack(newTop, fn); }

// Abandon the current stack and resume a saved position (a task's exit, after
// ContinueOnStack has moved off the dying stack and picked the next task).
[[noreturn]] inline void ResumePosition(StackPos position) { oxbow_ResumePosition(position); }

// A stack the system allocates: a task's, the scheduler's. Its size is what its owner
// declared; the counted part is what the stack check and the free-stack count measure, and
// the stack grows down from the counted part's end. Whatever else the processor needs
// around a stack lies outside the counted part and is the processor's business.
struct Stack {
  std::uint8_t* counted = nullptr;  // lowest byte of the counted part
  std::size_t countedBytes = 0;
  std::size_t size = 0;             // as declared
};

// Bytes a stack of the given declared size takes from the heap, everything included: what
// an "is the largest free block big enough" test must ask for.
std::size_t StackAllocationBytes(std::size_t size);
// Lay out a stack of the declared size in memory of StackAllocationBytes(size) bytes from
// the heap. The counted part is zero-filled, so the free-stack count can find the depth the
// stack has never reached.
Stack AllocateStack(void* memory, std::size_t size);
// Where the stack pointer of a flow starting on the stack begins (BuildInitialFrame,
// SwitchStacks): the counted part's end or, where the machine puts frames of its own
// above it, a little higher.
void* StackTop(const Stack& stack);
// The stack is going away: the memory it was laid out in, to be given back to the heap.
void* ReleaseStack(const Stack& stack);
// Damage the stack check of a saved position cannot show: an overrun that went below the
// counted part and came back up before the switch.
bool StackOverrun(const Stack& stack);

// Tell the machine where a stack block lies, so that sanitizers and debuggers follow
// switches onto it, and that it is given back before its memory is freed. Optional: the
// switch works without it, but under the address sanitizer a block given back without
// UnregisterStack keeps the marks of the frames that never returned on it. countedLow is
// the counted part's lowest byte for a block AllocateStack laid out, else nullptr.
void RegisterStack(void* bottom, std::size_t bytes, const void* countedLow = nullptr);
void UnregisterStack(void* bottom);

// The layout of a stack block is the same on every machine (stack_block.cpp); its sizes are
// each machine's, for what its code and its interrupts put on a stack:
//
//   [ overrun room ][ guard ][ reserve ][ counted part ][ start frames ]
//
// The counted part holds the frames of the stack's own code at the machine's frame sizes,
// StackCountedBytes(size) for a declared size.
std::size_t StackCountedBytes(std::size_t size);
// Room right below the counted part for what the machine itself puts on a task's stack
// while the task's code runs in the counted part: its interrupt entry and switch frames.
std::size_t StackReserve();
// Above the counted part, the machine's own part of a task's first frames, which a PC's
// task does not have.
std::size_t StackStartFrameBytes();

// A guard region with a canary lies below the reserve of every allocated stack. Plant it
// at the start of the block; check it at every switch.
inline constexpr std::size_t StackGuardSize = 64;
void PlantStackGuard(void* guardStart);
bool StackGuardIntact(const void* guardStart);

// Room to leave below the guard. An overrun is only seen at the task's next switch, and
// by then more than the task's own frames may lie below its block: the interrupt that
// preempts it may put frames of the machine's own there. This much room takes one such
// level and the task frames of one time slice, so an overrun runs into memory of its own
// stack's allocation, not into the heap block below (0 where no such frames exist).
std::size_t StackOverrunRoom();

// Where the code that owned a stack position was: the stack pointer its own frames reached
// when the position was saved, or, for a flow stopped inside an interrupt, when that
// interrupt arrived. This is what the stack check compares with the block.
void* OwnStackPointer(StackPos position);

// The current stack pointer (for stack checks and tests).
void* CurrentStackPointer();

}  // namespace pc
