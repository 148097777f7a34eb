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

// The real PC passes a direct switch's one argument and a choice's two in registers: they
// are counted in instructions there.
#if defined(OXBOW_REAL_PC)
#define OXBOW_SWITCH_CALL __attribute__((regparm(2)))
#else
#define OXBOW_SWITCH_CALL
#endif

// Built under the address sanitizer: g++ says so with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define OXBOW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OXBOW_ADDRESS_SANITIZER 1
#endif
#endif

// The stack primitives are each machine's assembly, with C linkage; the contract's names
// below call them.
extern "C" {
typedef void* (*oxbow_StackChoice)(void* position, void* ownStackPointer) OXBOW_SWITCH_CALL;
void oxbow_SwitchStacks(void** slot, void* newTop, void (*fn)());
OXBOW_SWITCH_CALL void oxbow_SwitchDirect(oxbow_StackChoice choose);
[[noreturn]] void oxbow_ContinueOnStack(void* newTop, void (*fn)());
[[noreturn]] void oxbow_ResumePosition(void* position);
}

namespace pc {

using StackPos = void*;

// Save the current position into *slot and call fn on the stack whose top is newTop.
// When fn returns, resume whatever position *slot then holds: this caller's own, or
// another task's if fn replaced it.
inline void SwitchStacks(StackPos* slot, void* newTop, void (*fn)()) { oxbow_SwitchStacks(slot, newTop, fn); }

// The choice a direct switch makes on the stack it leaves: given the position just saved and
// where the code that saved it was (OwnStackPointer of that position), the position to
// resume. A choice is defined with OXBOW_SWITCH_CALL.
using StackChoice = oxbow_StackChoice;

// Save the current position, call choose right here, on the current stack below the saved
// frame, with interrupts disabled, and resume the position it returns: this caller's own,
// or another flow's, with no stack in between. The resumed flow gets its own flags back.
// choose may instead leave for good (ContinueOnStack); the saved position stays valid, to
// be resumed later like any other.
inline void SwitchDirect(StackChoice choose) { oxbow_SwitchDirect(choose); }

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
  std::uint8_t* guard = nullptr;    // the guard region below (StackGuardSize bytes)
};

// Whose code a stack's declared size was written for. A task's stack holds a program's task
// code, its size written for 16-bit code; the toolkit's own stacks (the dispatcher's
// scheduler stack, the keyboard hook's) hold the toolkit's code, whose depth each machine
// knows. A machine may count the two differently.
enum class StackRole : std::uint8_t { Task, Toolkit };

// Bytes a stack of the given declared size takes from the heap, everything included: what
// an "is the largest free block big enough" test must ask for.
std::size_t StackAllocationBytes(std::size_t size, StackRole role = StackRole::Task);
// Lay out a stack of the declared size in memory of StackAllocationBytes(size, role) bytes
// from the heap. The counted part is zero-filled, so the free-stack count can find the depth
// the stack has never reached.
Stack AllocateStack(void* memory, std::size_t size, StackRole role = StackRole::Task);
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
// StackCountedBytes(size, role) for a declared size.
std::size_t StackCountedBytes(std::size_t size, StackRole role = StackRole::Task);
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

// One word of the canary: the guard's own address mixed in, so that a guard copied from
// another stack, or memory that merely looks planted, does not pass. The two end words are
// the same, so that the check at every switch computes one.
inline constexpr std::size_t StackCanaryWords = StackGuardSize / sizeof(std::uintptr_t);
inline std::uintptr_t StackCanaryWord(const void* guardStart, std::size_t index) {
  constexpr auto Seed = std::uintptr_t(0x0B0E57AC4C0FFEEull);
  constexpr auto Step = std::uintptr_t(0x9E3779B97F4A7C15ull);
  return Seed ^ (reinterpret_cast<std::uintptr_t>(guardStart) + index % (StackCanaryWords - 1) * Step);
}

// The check made at every switch, inline since a switch is a few dozen instructions: the
// guard's two end words. An overrun comes down from above and reaches the top word first;
// a frame that skipped the rest of the guard reaches the bottom word. StackGuardIntact
// checks every word. The guard is memory no code owns: under the address sanitizer the
// marks of frames that once lay there say nothing about it, and the check is a call that
// reads past them.
#if defined(OXBOW_ADDRESS_SANITIZER)
#define OXBOW_GUARD_CHECK __attribute__((no_sanitize_address, noinline))
#else
#define OXBOW_GUARD_CHECK [[gnu::always_inline]]
#endif
OXBOW_GUARD_CHECK inline bool StackGuardEndsIntact(const void* guardStart) {
  const auto* words = static_cast<const std::uintptr_t*>(guardStart);
  const std::uintptr_t end = StackCanaryWord(guardStart, 0);
  return words[0] == end && words[StackCanaryWords - 1] == end;
}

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

// Where the running code's own frames end, as OwnStackPointer would give it for a position
// saved here: the stack pointer, or inside an interrupt's handler on a machine that keeps
// the handler's frames apart, where the interrupted code was. (What OwnStackPointer adds
// for a position outside every task stack a machine may leave out here: the kernel's check
// then fails and is made again, exactly, on a saved position.)
void* OwnStackPointerHere();

// The current stack pointer (for stack checks and tests).
void* CurrentStackPointer();

}  // namespace pc
