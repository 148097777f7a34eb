// Task lifecycle: creation, ending, state and priority, time slice and exclusivity.
#include "kernel/internal.h"
#include "port/runtime/exit.h"
#include "port/runtime/text.h"

namespace kernel {

namespace {

bool ValidTaskNo(TaskNo task) { return task >= 1 && task <= MaxTasks; }

// The ready lists exist for 1..9 only: any other priority would put the task past their end
// or on a list the dispatcher never looks at.
bool ValidPriority(Priority priority) { return priority >= 1 && priority <= MaxPriority; }

// Only the main task, taken over at start-up with no stack of its own, has no procedure.
bool ValidRequest(TaskProc procedure, Priority priority, std::uint16_t stackSize) {
  return ValidPriority(priority) && (procedure != nullptr || stackSize == 0);
}

TaskNo LowestFreeSlot() {
  for (TaskNo n = 1; n <= MaxTasks; ++n) {
    if (TaskTable[n].state == Available) return n;
  }
  return CreateTableFull;
}

// Every task begins here on its own stack: the dispatcher that resumed it still had the
// kernel-busy flag set. Returning from the procedure ends the task (the frame's return
// address is TaskExit).
void TaskStart(std::uintptr_t slot) {
  KernelFlags.kernelBusy = false;
  TaskRec& task = *reinterpret_cast<TaskRec*>(slot);
  task.procedure(task.parameter);
}

// Stack size 0 takes over the running program as the main task; it is a start-up step
// only, so once the main task exists any other caller asking for it is refused.
bool StackSizeRefused(std::uint16_t stackSize) {
  if (stackSize == 0) return MainTask != 0;
  return stackSize < MinStackSize;
}

bool HeapTooSmall(std::uint16_t stackSize) {
  std::int32_t needed = stackSize == 0 ? 0 : StackBlockBytes(stackSize);
  return KernelLargestFree() < needed;
}

void AdmitNewTask(TaskRec& task, Priority priority) {
  task.priority = priority;
  task.state = Ready;
  task.savedExclusive = false;
  task.cpuTicks = 0;
  task.sliceCounter = Slice;
  TaskListAppend(ReadyList[priority], task);
  MarkReady(priority);
}

// A never-returning exit leaves here if the dispatcher should ever resume it.
[[noreturn]] void KernelPanic() {
  rt::PrintLn('\a', "*** Crash! ***");
  rt::PrintLn('\a', "Kernel Panic! - System halted!");
  rt::Halt(1);
}

TaskRec* ExitingTask = nullptr;

// On the scheduler stack: the ending task's own stack can be given back now. The
// Reschedule leaves this stack for good; it is free again from its switch on, which runs
// with interrupts disabled.
[[noreturn]] void FinishTaskExit() {
  pc::EnableInterrupts();
  ReleaseTaskStack(*ExitingTask);
  pc::DisableInterrupts();
  SchedulerStackInUse = false;
  Reschedule();
  KernelPanic();
}

}  // namespace

// The kernel-busy flag is held from the slot choice to the ready list; the heap calls in
// between keep it (see KernelAllocate), so no task switch can hand the same slot out twice.
TaskNo CreateTask(TaskProc procedure, TaskParam parameter, Priority priority,
                  std::uint16_t stackSize) {
  if (!ValidRequest(procedure, priority, stackSize)) return CreateBadArgument;
  EnterKernel();
  TaskNo result = CreateNoMemory;
  if (!HeapTooSmall(stackSize) && !StackSizeRefused(stackSize)) {
    result = LowestFreeSlot();
  }
  if (result > 0) {
    TaskRec& task = TaskTable[result];
    task = TaskRec{.number = result, .generation = std::uint16_t(task.generation + 1)};
    task.procedure = procedure;
    task.parameter = parameter;
    if (stackSize == 0) NoTaskStack(task);
    if (stackSize > 0 && !AllocateTaskStack(task, stackSize)) {
      result = CreateNoMemory;
    } else {
      if (stackSize > 0) {
        task.savedPos = pc::BuildInitialFrame(TaskStackTop(task), TaskStart,
                                              reinterpret_cast<std::uintptr_t>(&task), TaskExit);
      }
      AdmitNewTask(task, priority);
    }
  }
  LeaveKernel();
  return result;
}

void TaskExit() {
  EnterKernel();
  TaskRec& task = *CurrentTask;
  task.state = Available;
  TaskListRemove(ReadyList[task.priority], task);
  pc::DisableInterrupts();
  SchedulerStackInUse = true;
  ExitingTask = &task;
  pc::ContinueOnStack(SchedulerStack.top, FinishTaskExit);
}

void RetireTask(TaskRec& task) {
  if (task.owningList != nullptr) TaskListRemove(*task.owningList, task);
  task.state = Available;
  ReleaseTaskStack(task);
}

// A task that sleeps or waits for a byte change is on no list: its timer entry or watch
// stays behind and is dropped when it comes due (the slot's generation no longer matches).
void KillTask(TaskNo task) {
  if (!ValidTaskNo(task)) return;
  EnterKernel();
  TaskRec& victim = TaskTable[task];
  if (victim.state == Running) TaskExit();
  if (victim.state != Available) RetireTask(victim);
  LeaveKernel();
}

// Numbers outside 1..50 name no task: they read as Crashed, like a slot nobody may use.
TaskState GetTaskState(TaskNo task) {
  if (!ValidTaskNo(task)) return Crashed;
  return TaskTable[task].state;
}

void SetPriority(TaskNo task, Priority priority) {
  if (!ValidTaskNo(task) || !ValidPriority(priority)) return;
  EnterKernel();
  TaskRec& t = TaskTable[task];
  if (t.state != Crashed && t.state != Available) {
    if (t.state == Ready || t.state == Running) {
      TaskListAppend(ReadyList[priority], TaskListRemove(ReadyList[t.priority], t));
      MarkReady(priority);
    }
    t.priority = priority;
  }
  LeaveKernel();
}

void SetMyPriority(Priority priority) { SetPriority(CurrentTask->number, priority); }

Priority MyPriority() { return CurrentTask->priority; }

void SetSlice(std::uint8_t slice, std::uint8_t sliceLimit) {
  if (slice != 0) Slice = slice;
  if (sliceLimit != 0) SliceLimit = sliceLimit;
}

bool BeginExclusive() {
  EnterKernel();
  bool before = KernelFlags.exclusive;
  KernelFlags.exclusive = true;
  LeaveKernel();  // its fence keeps the section's work after the flag
  return before;
}

void EndExclusive() {
  pc::InterruptFence();  // the section's work stays before it
  KernelFlags.exclusive = false;
}

// At the timer's real rate, 1193182 / divisor interrupts a second (18.2065 at the standard
// divisor of 65536), not at TicksPerSecond's whole 18 per multiple: a sleep of ten seconds
// after SetTickRate(4) is 728 ticks, the 182 BIOS ticks of ten seconds, where 720 ended
// two BIOS ticks early. Truncated, so one second is still 18 ticks at the standard rate and
// 54 at three times it.
std::uint32_t SecondsToTicks(std::uint16_t seconds) {
  return std::uint32_t(std::uint64_t(seconds) * TimerInputHz / TimerDivisor(KernelFlags.tickMultiplier));
}

bool TaskStillOwns(TaskNo task, std::uint16_t generation) {
  return ValidTaskNo(task) && TaskTable[task].state != Available &&
         TaskTable[task].generation == generation;
}

void ResetTaskTable() {
  for (TaskNo n = 1; n <= MaxTasks; ++n) TaskTable[n].state = Available;
  for (Priority p = 1; p <= MaxPriority; ++p) ReadyList[p] = TaskList{};
  ReadyLevels = 0;
}

}  // namespace kernel
