// Stack primitives for the dispatcher.
//
// A stack position is where a stopped flow of control can be resumed. The switch saves
// the callee-saved registers, the floating-point control state and the per-task CPU state
// (the virtual IF, the signal and interrupt nesting counts, errno and the C++ runtime's
// exception globals) on the stack being left, so a position is a single pointer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

using StackPos = void*;

// Save the current position into *slot and call fn on the stack whose top is newTop.
// When fn returns, resume whatever position *slot then holds: this caller's own, or
// another task's if fn replaced it.
void SwitchStacks(StackPos* slot, void* newTop, void (*fn)());

// Build the initial frame of a new stack whose top is stackTop (the address just past
// the block's end). Resuming the returned position calls entry(argument) with fresh
// per-task state (IF set); if entry returns, exitRoutine is called (it must not return).
StackPos BuildInitialFrame(void* stackTop, void (*entry)(std::uintptr_t), std::uintptr_t argument,
                           void (*exitRoutine)());

// Continue on another stack for good: call fn on newTop; fn must not return.
[[noreturn]] void ContinueOnStack(void* newTop, void (*fn)());

// Abandon the current stack and resume a saved position (a task's exit, after
// ContinueOnStack has moved off the dying stack and picked the next task).
[[noreturn]] void ResumePosition(StackPos position);

// Tell the platform where a stack block lies, so that sanitizers and debuggers follow
// switches onto it, and that it is given back before its memory is freed. Optional: the
// switch works without it, but under the address sanitizer a block given back without
// UnregisterStack keeps the marks of the frames that never returned on it.
void RegisterStack(void* bottom, std::size_t bytes);
void UnregisterStack(void* bottom);

// Bytes every stack the system allocates adds on top of what its owner asked for: room
// for interrupt delivery (host signal frames) and host frame sizes. Computed once at
// power-on from the processor's signal frame size; about 16 KiB.
std::size_t StackReserve();

// A guard region with a canary lies below the counted part of every allocated stack.
// Plant it at the start of the block; check it at every switch.
inline constexpr std::size_t StackGuardSize = 64;
void PlantStackGuard(void* guardStart);
bool StackGuardIntact(const void* guardStart);

// Room to leave below the guard. An overrun is only seen at the task's next switch, and
// by then more than the task's own frames may lie below its block: the interrupt that
// preempts it puts a host signal frame and the handler's frames there. This much room
// takes one such level and the task frames of one time slice, so an overrun runs into
// memory of its own stack's allocation, not into the heap block below. Computed with the
// reserve; a few KiB.
std::size_t StackOverrunRoom();

// The current stack pointer (for stack checks and tests).
void* CurrentStackPointer();

}  // namespace pc
