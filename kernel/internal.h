// The kernel's internals: the dispatcher's state and steps, the timer list and the watch
// slots, and helpers shared by the kernel's own source files. Not part of the unit's
// interface; tests may include it.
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
std::int32_t StackBlockBytes(std::uint16_t stackSize, pc::StackRole role = pc::StackRole::Task);
bool AllocateTaskStack(TaskRec& task, std::uint16_t stackSize, pc::StackRole role = pc::StackRole::Task);
void ReleaseTaskStack(TaskRec& task);
// A task that runs on a stack it was given (the main task): nothing of its own to check.
void NoTaskStack(TaskRec& task);
// The stack check of a saved position: the lowest position that passes is this many bytes
// above the block's bottom.
inline constexpr std::uintptr_t StackCheckLowest = 20;

// The check a switch makes first, inline: the guard below the block intact, and the
// position from StackCheckLowest bytes above the block's bottom to the byte below where the
// stack starts. A stack that passes has not overrun; one that does not is looked at again
// by StackOverrun (a position outside the task's block is no overrun where it lies on
// another stack). A task without a stack of its own always passes (NoTaskStack).
[[gnu::always_inline]] inline bool StackWithinBlock(const TaskRec& task, void* ownStackPointer) {
  const auto pos = reinterpret_cast<std::uintptr_t>(ownStackPointer);
  const auto lowest = reinterpret_cast<std::uintptr_t>(task.stackBlock) + StackCheckLowest;
  return pc::StackGuardEndsIntact(task.stackGuard) && pos - lowest <= task.stackCheckSpan;
}

// The overrun test made when a task is switched out: ownStackPointer is where the task's
// own code was (pc::OwnStackPointer of its saved position). On a PC the position test
// applies only while the saved SS is the stack block's segment, i.e. within 64 KiB of it;
// beyond that the task runs on another stack (the scheduler stack on its way out) and is
// not checked.
[[gnu::always_inline]] inline bool StackOverrun(const TaskRec& task, void* ownStackPointer) {
  constexpr std::uintptr_t SegmentSpan = 0x10000;
  if (task.stackBlock == nullptr) return false;  // no stack of its own, or given back
  if (StackWithinBlock(task, ownStackPointer)) return false;
  if (!pc::StackGuardEndsIntact(task.stackGuard)) return true;
  const auto pos = reinterpret_cast<std::uintptr_t>(ownStackPointer);
  const auto bottom = reinterpret_cast<std::uintptr_t>(task.stackBlock);
  const auto top = bottom + StackCheckLowest + task.stackCheckSpan + 1;
  return pos + SegmentSpan >= bottom && pos < top + SegmentSpan;
}
// Where the stack pointer of a task that has never run starts.
void* TaskStackTop(const TaskRec& task);
// Sound the speaker and write the overflow message for a task the dispatcher cancels.
void ReportStackOverflow(TaskNo task);

// The interval timer: its input clock, and the divisor SetTickRate programs for a
// multiplier (65536, the counter's full range, for 0 and 1).
inline constexpr std::uint32_t TimerInputHz = 1193182;
std::uint32_t TimerDivisor(std::uint16_t multiplier);

// Offset of DOS's critical-error byte for a version and the busy byte's offset.
std::uint16_t CritErrOffset(std::uint16_t dosVersion, std::uint16_t busyOffset);

// Whether a timer entry or watch recorded for (task, generation) still belongs to a
// live task of that generation.
bool TaskStillOwns(TaskNo task, std::uint16_t generation);

// Wait lists shared by semaphores and resources: block the running task at the tail, and
// wake the first waiter that still waits (nullptr when none does).
//
// The running task leaves its ready list for a wait list and gives up the processor;
// BlockOn returns (with the kernel-busy flag clear) once it has been woken and chosen.
void BlockOn(TaskList& waiters);

// Takes waiters off the list until one that still waits is found, and makes that one
// ready. A task that stopped waiting for another reason (it crashed) is dropped. Inline:
// a semaphore hand-off is little more than this and a switch.
[[gnu::always_inline]] inline TaskRec* WakeFirstWaiter(TaskList& waiters) {
  while (waiters.first != nullptr) {
    TaskRec& task = TaskListRemove(waiters, *waiters.first);
    if (task.state == Waiting) {
      task.state = Ready;
      TaskListAppend(ReadyList[task.priority], task);
      MarkReady(task.priority);
      return &task;
    }
  }
  return nullptr;
}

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

// --- The dispatcher's own state and steps ----------------------------------------------

struct SchedulerStackRec {
  std::uint8_t* block = nullptr;  // the counted block (2048 bytes as the machine counts them)
  std::size_t countedBytes = 0;
  std::size_t size = 0;           // as declared
  void* top = nullptr;            // the block's end; the stack grows down from here
};
extern SchedulerStackRec SchedulerStack;
extern pc::StackPos SwitchStackPos;  // position of the task being switched out / resumed

extern pc::FarAddr InDosPtr;    // DOS's busy flag
extern pc::FarAddr CritErrPtr;  // DOS's critical-error flag
extern std::uint16_t DosVersion;           // major * 256 + minor

void TimerInterrupt(pc::Registers& r);  // the handler of interrupt 08h
void RescheduleEntry();
void TickHandler();
void VoluntarySwitch();
bool SwitchAllowed();
void SwitchTask();
void PickNextTask();
void IdleTask(TaskParam ignored);
bool CheckDosVersion();
void InstallVectors();
void RestoreVectors();
void KernelExitProc();

// --- Timer list ------------------------------------------------------------------------

enum AlarmKind : std::uint8_t {
  AlarmFlag = 0,  // increment a byte
  AlarmCall = 1,  // call a procedure
};

struct TimerEntry {
  TaskNo owner = 0;
  TimerEntry* next = nullptr;
  std::int32_t count = 0;  // ticks after the predecessor is due (the first: until due)
  AlarmKind kind = AlarmCall;
  volatile std::uint8_t* flag = nullptr;  // AlarmFlag target
  AlarmProc procedure = nullptr;          // AlarmCall target
  TaskParam param = 0;
  std::uint16_t ownerGeneration = 0;
};

extern TimerEntry* TimerList;
extern TimerEntry* TimerDeferList;

bool SetAlarm(AlarmProc procedure, std::int32_t ticks, TaskParam parameter, bool leaveKernel);
bool NewTimerEntry(TimerEntry*& entry, std::int32_t ticks);  // true: the kernel is left busy
void InsertTimerEntry(TimerEntry* entry, std::int32_t ticks, bool leaveKernel);
void WakeSleeper(TaskParam task);
void TimerTick();

// --- Byte-change watches ---------------------------------------------------------------

enum WatchKind : std::uint8_t {
  WatchMemory = 0,
  WatchPort = 1,
};

struct EventSlot {
  std::uint8_t value = 0;  // the watched byte when the watch began
  TaskNo task = 0;         // 0: free slot
  WatchKind kind = WatchMemory;
  const volatile std::uint8_t* location = nullptr;  // WatchMemory
  std::uint16_t port = 0;                           // WatchPort
  volatile std::uint8_t* result = nullptr;          // WatchPort: receives the new value
  std::uint16_t generation = 0;                     // of the waiting task
};

inline constexpr std::uint8_t MaxEventSlots = 20;
extern EventSlot EventSlots[MaxEventSlots + 1];  // slots 1..20 (entry 0 unused)
extern std::uint8_t EventSlotCount;

std::uint8_t AllocEventSlot();
bool EventChanged(EventSlot& slot);
void RemoveEventSlot(std::uint8_t index);
void EventTick();

}  // namespace kernel
