// The dispatcher: the timer's entry, the voluntary entry, the switch decision and the
// choice of the next task.
//
// The steps of a switch (the choice, the stack check, the accounting) are inlined into the
// two passes that make switches: on a real PC's 16-bit processor a call with its frame
// costs about as much as the step it calls, and a Reschedule there and back is two
// switches. Each pass runs on the scheduler stack, which costs the switch onto it one
// stack-pointer load and keeps the dispatcher's frames off the task stacks.
#include "kernel/internal.h"
#include "port/machine/cpu.h"
#include "port/machine/stack.h"
#include "port/machine/pic.h"

#define OXBOW_INLINE [[gnu::always_inline]] inline

namespace kernel {

namespace {

// Every tick counts down; at zero the handler that was there before the kernel runs, so
// the BIOS clock keeps its time whatever the tick multiplier.
std::uint16_t ChainCountdown = 1;

// A tick that found the kernel busy, not yet made up. A task that gives up the processor
// in a loop keeps the kernel busy for most of each turn, and with a steady timer every
// tick can meet that stretch: the timer list would never advance and no sleeper wake. The
// next voluntary pass therefore serves the tick's time services (a task they wake runs
// from the switch after); a tick pass that comes first supersedes it.
volatile bool TickOwed = false;

OXBOW_INLINE bool ChainDue() {
  if (--ChainCountdown != 0) return false;
  ChainCountdown = KernelFlags.tickMultiplier;
  return true;
}

OXBOW_INLINE void EnterSchedulerStack(void (*pass)()) {
  pc::DisableInterrupts();
  SchedulerStackInUse = true;
  pc::SwitchStacks(&SwitchStackPos, SchedulerStack.top, pass);
}

// Interrupts are enabled while a pass runs; the kernel-busy flag and SchedulerStackInUse
// keep a nested tick to counting.
OXBOW_INLINE void LeaveSchedulerStack() {
  pc::DisableInterrupts();
  SchedulerStackInUse = false;
}

void TimeServices() {
  if (TimerList != nullptr) TimerTick();
  if (EventSlotCount > 0) EventTick();
}

void CancelOverrunTask(TaskRec& task) {
  if (task.state == Ready) TaskListRemove(ReadyList[task.priority], task);
  task.state = Crashed;
  ReportStackOverflow(task.number);
}

// Each admission costs a slice. A task whose counter stays at or above Slice after paying
// is passed over for now (it is paying back an overrun) and the next task of its level is
// tried; credit is bounded by SliceLimit.
OXBOW_INLINE void PickNext() {
  for (TaskList* level = &ReadyList[MaxPriority]; level != &ReadyList[0]; --level) {
    while (level->first != nullptr) {
      TaskRec& candidate = *level->first;
      CurrentTask = &candidate;
      if (candidate.next != nullptr) TaskListRotate(*level);
      candidate.sliceCounter = std::int16_t(candidate.sliceCounter - Slice);
      if (candidate.sliceCounter < std::int16_t(Slice)) {
        if (candidate.sliceCounter < -std::int16_t(SliceLimit)) {
          candidate.sliceCounter = std::int16_t(-std::int16_t(SliceLimit));
        }
        return;
      }
    }
  }
}

OXBOW_INLINE void Switch() {
  PreemptRequest = false;
  TaskRec& outgoing = *CurrentTask;
  outgoing.savedPos = SwitchStackPos;
  outgoing.savedExclusive = KernelFlags.exclusive;
  if (outgoing.stackBlock != nullptr && StackOverrun(outgoing, pc::OwnStackPointer(outgoing.savedPos))) {
    CancelOverrunTask(outgoing);
  }
  PickNext();
  TaskRec& incoming = *CurrentTask;
  SwitchStackPos = incoming.savedPos;
  KernelFlags.exclusive = incoming.savedExclusive;
  incoming.state = Running;
}

OXBOW_INLINE void Voluntary() {
  TaskRec& running = *CurrentTask;
  ++running.cpuTicks;
  ++running.sliceCounter;
  if (running.state == Running) running.state = Ready;
  Switch();
  // After the switch, so that the timer's procedures find one task running, as on a tick
  // pass (the outgoing task may have just gone to sleep or to wait).
  if (TickOwed) {
    TickOwed = false;
    TimeServices();
  }
}

void TickPass() {
  pc::EnableInterrupts();
  TickHandler();
  LeaveSchedulerStack();
}

void VoluntaryPass() {
  pc::EnableInterrupts();
  Voluntary();
  LeaveSchedulerStack();
}

}  // namespace

void ResetDispatcher() {
  ChainCountdown = 1;
  TickOwed = false;
  DosIdle = false;
  PreemptRequest = false;
  SwitchInhibit = &NoInhibit;
}

void RunOnSchedulerStack(void (*fn)()) { EnterSchedulerStack(fn); }

void TimerInterrupt(pc::Registers& r) {
  if (KernelFlags.kernelBusy || SchedulerStackInUse) {
    // Kernel data is being changed: this tick is only counted for the chained handler,
    // and owed to the time services.
    TickOwed = true;
    if (ChainDue()) {
      KernelFlags.oldTimerHandler(r);  // it acknowledges the interrupt
    } else {
      pc::SendEndOfInterrupt();
    }
    return;
  }
  KernelFlags.kernelBusy = true;
  if (ChainDue()) {
    pc::CallHandler(KernelFlags.oldTimerHandler, r);
  } else {
    pc::SendEndOfInterrupt();
    pc::EnableInterrupts();
  }
  EnterSchedulerStack(TickPass);
  KernelFlags.kernelBusy = false;
}

void Reschedule() {
  pc::Word flags = pc::SaveFlags();
  KernelFlags.kernelBusy = true;
  EnterSchedulerStack(VoluntaryPass);
  KernelFlags.kernelBusy = false;
  pc::RestoreFlags(flags);
}

void RescheduleEntry() {
  KernelFlags.kernelBusy = true;
  EnterSchedulerStack(VoluntaryPass);
  KernelFlags.kernelBusy = false;
}

void TickHandler() {
  TickOwed = false;
  TimeServices();
  TaskRec& running = *CurrentTask;
  ++running.cpuTicks;
  ++running.sliceCounter;
  if (KernelFlags.exclusive) return;
  if (running.sliceCounter < std::int16_t(Slice) && running.number != IdleTaskNo &&
      !PreemptRequest) {
    return;
  }
  if (!SwitchAllowed()) return;  // charged; the next tick tries again
  running.state = Ready;
  Switch();
  // An overrun that switching could not stop is paid back only up to SliceLimit.
  if (CurrentTask != &running && running.sliceCounter > std::int16_t(SliceLimit)) {
    running.sliceCounter = SliceLimit;
  }
}

void VoluntarySwitch() { Voluntary(); }

bool SwitchAllowed() {
  if (pc::ReadPicInService() != 0) return false;
  if (*SwitchInhibit != 0) return false;
  if (DosIdle) return true;
  if (!PreemptionEnabled) return false;
  if (pc::PeekByte(InDosPtr) != 0) return false;
  if (pc::PeekByte(CritErrPtr) != 0) return false;
  if (KernelFlags.biosBusy != 0) return false;
  return true;
}

void SwitchTask() { Switch(); }

void PickNextTask() { PickNext(); }

namespace {

bool AnotherTaskReady(const TaskRec& idle) {
  if (idle.next != nullptr || idle.previous != nullptr) return true;
  for (Priority p = 2; p <= MaxPriority; ++p) {
    if (ReadyList[p].first != nullptr) return true;
  }
  return false;
}

}  // namespace

// The idle task halts the processor until the next interrupt instead of spinning, so an
// idle machine does no work. With preemption off it hands the processor on itself.
void IdleTask(TaskParam) {
  for (;;) {
    if (!PreemptionEnabled && AnotherTaskReady(*CurrentTask)) {
      Reschedule();
      continue;
    }
    pc::HaltUntilInterrupt();
  }
}

}  // namespace kernel
