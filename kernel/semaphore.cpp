// Counting semaphores with first-come, first-served wait lists.
#include "kernel/internal.h"

namespace kernel {

// Lets tasks wait for signals: SemWait takes one from the count or joins the wait list, and
// SemSignal wakes the first waiter or, with none, adds one to the count.
SemResult CreateSem(Semaphore& s) {
  KernelSection section;
  s = NewKernelRecord<SemRec>();
  return s != nullptr ? SemOK : SemNoMemory;
}

SemResult RemoveSem(Semaphore& s) {
  KernelSection section;
  if (s == nullptr) return SemNoSem;
  if (s->waiters.first != nullptr) return SemHasWaiters;
  KernelRelease(s, sizeof(SemRec));
  s = nullptr;
  return SemOK;
}

// The loop ends only because KillTask takes the first waiter off the list; RemoveSem then finds it
// empty.
SemResult RemoveSemKill(Semaphore& s) {
  ExclusiveSection section;
  if (s != nullptr) {
    while (s->waiters.first != nullptr) KillTask(s->waiters.first->number);
  }
  return RemoveSem(s);
}

void SemSignal(Semaphore s) {
  KernelSection section;
  if (s != nullptr && WakeFirstWaiter(s->waiters) == nullptr) {
    s->count = std::uint16_t(s->count + 1);
  }
}

void SemWait(Semaphore s) {
  EnterKernel();
  if (s == nullptr) {
    LeaveKernel();
  } else if (s->count > 0) {
    s->count = std::uint16_t(s->count - 1);
    LeaveKernel();
  } else {
    // The signal that wakes this task never reaches the count, so nothing is subtracted
    // afterwards.
    BlockOn(s->waiters);
  }
}

void SemClearWait(Semaphore s) {
  if (s == nullptr) return;
  EnterKernel();
  s->count = 0;
  // Still inside the kernel, so no signal comes between the clearing and the block.
  SemWait(s);
}

void SemSet(Semaphore s, std::uint16_t count) {
  KernelSection section;
  if (s != nullptr) s->count = count;
}

void SemClear(Semaphore s) { SemSet(s, 0); }

bool SemWaiting(Semaphore s) {
  KernelSection section;
  return s != nullptr && s->waiters.first != nullptr;
}

std::uint16_t SemValue(Semaphore s) { return s == nullptr ? 0 : s->count; }

}  // namespace kernel
