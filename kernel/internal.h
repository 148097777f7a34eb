// Helpers shared by the kernel's own source files; not part of the unit's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "kernel/kernel.h"

namespace kernel {

// True while code runs on the scheduler stack (a dispatcher pass, or a task's exit on
// its way into the dispatcher). A timer interrupt then only counts down, whatever the
// kernel-busy flag says, so a second pass can never start on the same stack; and
// LeaveKernel keeps the flag set, so that the heap guard's BeginExclusive inside a tick
// service does not show the units a kernel that looks idle in the middle of a pass.
extern volatile bool SchedulerStackInUse;

// Move to the top of the scheduler stack and run fn there with interrupts enabled; when
// fn returns, resume SwitchStackPos (the caller's own position, or the task chosen).
void RunOnSchedulerStack(void (*fn)());

// Heap calls made while the kernel holds its flag. The heap guard brackets each heap
// call with BeginExclusive / EndExclusive, which clears the kernel-busy flag. The kernel
// holds the exclusive flag across the call, so no tick preempts the caller between the
// guard's end and the kernel's next step, and puts both flags back afterwards.
void* KernelAllocate(std::size_t bytes);
void KernelRelease(void* block, std::size_t bytes);
std::int32_t KernelLargestFree();

// A kernel record on the heap, value-initialised; nullptr when the largest free block is
// too small (so a full heap is a result, never a run-time error).
template <typename Record>
Record* NewKernelRecord() {
  if (KernelLargestFree() < std::int32_t(sizeof(Record))) return nullptr;
  return new (KernelAllocate(sizeof(Record))) Record{};
}

// A task's stack as the processor lays it out (pc::AllocateStack): everything allocated.
std::int32_t HostStackAllocation(std::uint16_t stackSize);
bool AllocateTaskStack(TaskRec& task, std::uint16_t stackSize);
void ReleaseTaskStack(TaskRec& task);
// The overrun test made when a task is switched out: ownStackPointer is where the task's
// own code was (pc::OwnStackPointer of its saved position).
bool StackOverrun(const TaskRec& task, void* ownStackPointer);
// Where the stack pointer of a task that has never run starts.
void* TaskStackTop(const TaskRec& task);
// Sound the speaker and write the overflow message for a task the dispatcher cancels.
void ReportStackOverflow(TaskNo task);

// Offset of DOS's critical-error byte for a version and the busy byte's offset.
std::uint16_t CritErrOffset(std::uint16_t dosVersion, std::uint16_t busyOffset);

// Whether a timer entry or watch recorded for (task, generation) still belongs to a
// live task of that generation.
bool TaskStillOwns(TaskNo task, std::uint16_t generation);

// Wait lists shared by semaphores and resources: block the running task at the tail, and
// wake the first waiter that still waits (nullptr when none does).
void BlockOn(TaskList& waiters);
TaskRec* WakeFirstWaiter(TaskList& waiters);

// End a task that is not running: take it off its list, free its slot and stack.
void RetireTask(TaskRec& task);

// Start-up state reset: all slots free, ready lists empty, kernel variables as at power-on.
void ResetTaskTable();
void ResetTimerList();
void ResetEventSlots();
void ResetDispatcher();

// The kernel's own inhibit byte, always 0: where SwitchInhibit points from start-up on.
extern volatile std::uint8_t NoInhibit;

// Interrupt vectors through DOS 35h / 25h; a vector is set with interrupts disabled.
void SetVector(pc::Byte number, pc::InterruptHandler handler);
pc::InterruptHandler GetVector(pc::Byte number);

// Guard wrappers: install the ten hooks (those the DOS version wants) and take them away.
void InstallGuards();
void RestoreGuards();

}  // namespace kernel
