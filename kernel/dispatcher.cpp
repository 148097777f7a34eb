// The dispatcher: the timer's entry, the voluntary entry, the switch decision and the
// choice of the next task.
//
// A switch goes straight from one task's stack to the next (pc::SwitchDirect): the
// outgoing task's registers are saved on its own stack, the choice of the next task is
// made right below them with interrupts disabled, and the chosen task's position is
// resumed. That choice touches only the kernel's lists and the two tasks' records, a few
// dozen bytes of frames. Whatever runs code outside the dispatcher runs on the scheduler
// stack, with interrupts enabled, in a pass: the time services when an alarm comes due or
// a byte-change watch is set (an alarm calls a procedure), the overflow report of a task
// that overran its stack, and the time services a tick left owed. The steps of a switch
// are inlined into the paths that make switches: on a real PC's 16-bit processor a call
// with its frame costs about as much as the step it calls.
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
// keep a nested tick to counting. Every switch ends with the kernel-busy flag clear and
// interrupts disabled: the resumed flow's own flags (a task that called Reschedule, an
// interrupted task) then decide when the next interrupt comes, and it finds the kernel idle.
OXBOW_INLINE void LeaveSchedulerStack() {
  pc::DisableInterrupts();
  SchedulerStackInUse = false;
  KernelFlags.kernelBusy = false;
}

// From a choice made on a task's stack (interrupts disabled, the outgoing position in
// SwitchStackPos) to a pass on the scheduler stack, which resumes the task it chooses.
template <void (*Work)()>
[[noreturn]] void PassFromChoice() {
  pc::EnableInterrupts();
  Work();
  LeaveSchedulerStack();
  pc::ResumePosition(SwitchStackPos);
}

template <void (*Work)()>
[[noreturn]] OXBOW_INLINE void LeaveChoiceForSchedulerStack() {
  KernelFlags.kernelBusy = true;
  SchedulerStackInUse = true;
  pc::ContinueOnStack(SchedulerStack.top, PassFromChoice<Work>);
}

void TimeServices() {
  if (TimerList != nullptr) TimerTick();
  if (EventSlotCount > 0) EventTick();
}

// Nothing of the time services can run code outside the kernel at this tick: no watch is
// set and the first alarm is not due yet, so counting it down is all they would do.
OXBOW_INLINE bool TimeServicesOnlyCount() {
  return EventSlotCount == 0 && (TimerList == nullptr || TimerList->count > 1);
}

void CancelOverrunTask(TaskRec& task) {
  if (task.state == Ready) TaskListRemove(ReadyList[task.priority], task);
  task.state = Crashed;
  ReportStackOverflow(task.number);
}

// Each admission costs a slice. A task whose counter stays at or above Slice after paying
// is passed over for now (it is paying back an overrun) and the next task of its level is
// tried; credit is bounded by SliceLimit. The levels are taken from the highest that may
// hold a task (ReadyLevels) down; one found empty loses its bit.
OXBOW_INLINE void PickNext() {
  const int slice = Slice;
  for (unsigned levels = ReadyLevels; levels != 0;) {
    const unsigned priority = unsigned(__builtin_clz(levels)) ^ 31u;  // the highest bit: bsr
    TaskList& level = ReadyList[priority];
    while (level.first != nullptr) {
      TaskRec& candidate = *level.first;
      CurrentTask = &candidate;
      if (candidate.next != nullptr) TaskListRotate(level);
      const int counter = candidate.sliceCounter - slice;
      if (counter < slice) {
        const int credit = -int(SliceLimit);
        candidate.sliceCounter = std::int16_t(counter < credit ? credit : counter);
        return;
      }
      candidate.sliceCounter = std::int16_t(counter);
    }
    levels &= ~(1u << priority);
    *static_cast<volatile std::uint16_t*>(&ReadyLevels) = std::uint16_t(levels);
  }
}

// The two halves of a switch: the outgoing task's position and flag saved; the next task
// chosen and its own put in place. Between them the stack check, which SwitchChecked's
// callers have made before.
OXBOW_INLINE void SaveOutgoing(TaskRec& outgoing) {
  PreemptRequest = false;
  outgoing.savedPos = SwitchStackPos;
  outgoing.savedExclusive = KernelFlags.exclusive;
}

OXBOW_INLINE void InstallNext() {
  PickNext();
  TaskRec& incoming = *CurrentTask;
  SwitchStackPos = incoming.savedPos;
  KernelFlags.exclusive = incoming.savedExclusive;
  incoming.state = Running;
}

OXBOW_INLINE void SwitchChecked(TaskRec& outgoing) {
  SaveOutgoing(outgoing);
  InstallNext();
}

OXBOW_INLINE void Switch() {
  TaskRec& outgoing = *CurrentTask;
  SaveOutgoing(outgoing);
  if (StackOverrun(outgoing, pc::OwnStackPointer(outgoing.savedPos))) CancelOverrunTask(outgoing);
  InstallNext();
}

OXBOW_INLINE void ChargeVoluntary(TaskRec& running) {
  ++running.cpuTicks;
  ++running.sliceCounter;
  if (running.state == Running) running.state = Ready;
}

OXBOW_INLINE void Voluntary() {
  ChargeVoluntary(*CurrentTask);
  Switch();
  // After the switch, so that the timer's procedures find one task running, as on a tick
  // pass (the outgoing task may have just gone to sleep or to wait).
  if (TickOwed) {
    TickOwed = false;
    TimeServices();
  }
}

// The list a task blocking in BlockOn joins, for the choice its switch makes.
TaskList* BlockingOn = nullptr;

// The choice of a Reschedule, on the caller's stack; a task blocking on a wait list (BlockOn)
// leaves its ready list for it here first. A tick owed, or a stack that fails the check
// (whose report must not add to it), sends the rest of the voluntary switch to the
// scheduler stack. A task's exit comes here on the scheduler stack itself, which it leaves
// for good (FinishTaskExit has marked it free).
template <bool Blocking>
OXBOW_SWITCH_CALL pc::StackPos VoluntaryChoice(pc::StackPos position, void* ownStackPointer) {
  TaskRec& running = *CurrentTask;
  if constexpr (Blocking) {
    running.state = Waiting;
    TaskListAppend(*BlockingOn, TaskListRemove(ReadyList[running.priority], running));
  }
  if (TickOwed || !StackWithinBlock(running, ownStackPointer)) {
    SwitchStackPos = position;
    LeaveChoiceForSchedulerStack<Voluntary>();
  }
  ++running.cpuTicks;
  ++running.sliceCounter;
  if constexpr (!Blocking) {
    if (running.state == Running) running.state = Ready;
  }
  SwitchStackPos = position;
  SwitchChecked(running);
  KernelFlags.kernelBusy = false;
  return SwitchStackPos;
}

// An overrun that switching could not stop is paid back only up to SliceLimit.
OXBOW_INLINE void LimitOverrun(TaskRec& previous) {
  if (CurrentTask != &previous && previous.sliceCounter > std::int16_t(SliceLimit)) {
    previous.sliceCounter = SliceLimit;
  }
}

OXBOW_INLINE bool AllowedToSwitch() {
  if (pc::ReadPicInService() != 0) return false;
  if (*SwitchInhibit != 0) return false;
  if (DosIdle) return true;
  if (!PreemptionEnabled) return false;
  if (pc::PeekByte(InDosPtr) != 0) return false;
  // From DOS 4 on the critical-error flag is the busy flag itself: read once.
  if (!(CritErrPtr == InDosPtr) && pc::PeekByte(CritErrPtr) != 0) return false;
  if (KernelFlags.biosBusy != 0) return false;
  return true;
}

// A tick's work up to the switch: the time services, the charge, and whether a switch is
// due and allowed (the running task then made Ready). In place, the time services only
// count down (TimeServicesOnlyCount).
template <bool InPlace>
OXBOW_INLINE bool TickWantsSwitch() {
  TickOwed = false;
  if constexpr (InPlace) {
    if (TimerList != nullptr) --TimerList->count;
  } else {
    TimeServices();
  }
  TaskRec& running = *CurrentTask;
  ++running.cpuTicks;
  ++running.sliceCounter;
  if (KernelFlags.exclusive) return false;
  if (running.sliceCounter < std::int16_t(Slice) && running.number != IdleTaskNo && !PreemptRequest) {
    return false;
  }
  if (!AllowedToSwitch()) return false;  // charged; the next tick tries again
  running.state = Ready;
  return true;
}

void TickSwitch() {
  TaskRec& running = *CurrentTask;
  Switch();
  LimitOverrun(running);
}

void TickSwitchPass() {
  pc::EnableInterrupts();
  TickSwitch();
  LeaveSchedulerStack();
}

// The task a tick's switch takes the processor from, once the next task has been chosen.
TaskRec* SwitchingOut = nullptr;

OXBOW_INLINE void InstallChosen() {
  TaskRec& incoming = *CurrentTask;
  SwitchStackPos = incoming.savedPos;
  KernelFlags.exclusive = incoming.savedExclusive;
  incoming.state = Running;
}

// A stack that failed the exact check below, after the next task was chosen: cancelled and
// reported on the scheduler stack, and the chosen task resumed from there.
void CancelAfterChoice() {
  CancelOverrunTask(*SwitchingOut);
  InstallChosen();
}

// The switch of a tick whose choice (TickSwitchInPlace) found another task: the outgoing
// position saved, checked exactly, and the chosen task resumed.
OXBOW_SWITCH_CALL pc::StackPos TickResume(pc::StackPos position, void* ownStackPointer) {
  TaskRec& outgoing = *SwitchingOut;
  outgoing.savedPos = position;
  SwitchStackPos = position;
  if (!StackWithinBlock(outgoing, ownStackPointer)) LeaveChoiceForSchedulerStack<CancelAfterChoice>();
  InstallChosen();
  LimitOverrun(outgoing);
  KernelFlags.kernelBusy = false;
  return SwitchStackPos;
}

// A tick's switch on the interrupted task's stack, interrupts disabled. The next task is
// chosen before anything is saved: when it is the running task again (alone on the highest
// level), nothing needs saving or resuming, and a tick that only charges and chooses costs
// no switch. The stack check is made first, where the running code's frames end; a stack
// that fails it goes through the scheduler stack, where the check is exact.
OXBOW_INLINE void TickSwitchInPlace() {
  TaskRec& running = *CurrentTask;
  if (!StackWithinBlock(running, pc::OwnStackPointerHere())) {
    EnterSchedulerStack(TickSwitchPass);
    return;
  }
  PreemptRequest = false;
  running.savedExclusive = KernelFlags.exclusive;
  PickNext();
  if (CurrentTask == &running) {
    running.state = Running;
    return;
  }
  SwitchingOut = &running;
  pc::SwitchDirect(TickResume);
}

void TickPass() {
  pc::EnableInterrupts();
  TickHandler();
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
  const bool chained = ChainDue();
  if (chained) {
    pc::CallHandler(KernelFlags.oldTimerHandler, r);
  } else {
    pc::SendEndOfInterrupt();
  }
  if (TimeServicesOnlyCount()) {
    // The whole tick here, interrupts still disabled: the charge, the decision, and a
    // switch if one is due.
    if (TickWantsSwitch<true>()) TickSwitchInPlace();
  } else {
    if (!chained) pc::EnableInterrupts();
    EnterSchedulerStack(TickPass);
  }
  KernelFlags.kernelBusy = false;
}

// The flags go with the saved position and come back with it; the choice clears the
// kernel-busy flag, before the flags let an interrupt in.
void Reschedule() {
  KernelFlags.kernelBusy = true;
  pc::SwitchDirect(VoluntaryChoice<false>);
}

// The moves from the ready list to the wait list are the switch's first step: the caller
// holds the kernel-busy flag, and the choice runs with interrupts disabled.
void BlockOn(TaskList& waiters) {
  BlockingOn = &waiters;
  pc::SwitchDirect(VoluntaryChoice<true>);
}

void RescheduleEntry() { Reschedule(); }

void TickHandler() {
  if (TickWantsSwitch<false>()) TickSwitch();
}

void VoluntarySwitch() { Voluntary(); }

bool SwitchAllowed() { return AllowedToSwitch(); }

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
