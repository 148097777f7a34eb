// Counting semaphores with first-come, first-served wait lists.
#include "kernel/internal.h"

namespace kernel {

SemResult CreateSem(Semaphore& s) {
  EnterKernel();
  s = NewKernelRecord<SemRec>();
  LeaveKernel();
  return s != nullptr ? SemOK : SemNoMemory;
}

SemResult RemoveSem(Semaphore& s) {
  EnterKernel();
  SemResult result = SemOK;
  if (s == nullptr) {
    result = SemNoSem;
  } else if (s->waiters.first != nullptr) {
    result = SemHasWaiters;
  } else {
    KernelRelease(s, sizeof(SemRec));
    s = nullptr;
  }
  LeaveKernel();
  return result;
}

SemResult RemoveSemKill(Semaphore& s) {
  bool wasExclusive = BeginExclusive();
  if (s != nullptr) {
    while (s->waiters.first != nullptr) KillTask(s->waiters.first->number);
  }
  SemResult result = RemoveSem(s);
  if (!wasExclusive) EndExclusive();
  return result;
}

void SemSignal(Semaphore s) {
  EnterKernel();
  if (s != nullptr && WakeFirstWaiter(s->waiters) == nullptr) {
    s->count = std::uint16_t(s->count + 1);
  }
  LeaveKernel();
}

void SemWait(Semaphore s) {
  EnterKernel();
  if (s == nullptr) {
    LeaveKernel();
  } else if (s->count > 0) {
    s->count = std::uint16_t(s->count - 1);
    LeaveKernel();
  } else {
    BlockOn(s->waiters);
  }
}

void SemClearWait(Semaphore s) {
  if (s == nullptr) return;
  EnterKernel();
  s->count = 0;
  SemWait(s);
}

void SemSet(Semaphore s, std::uint16_t count) {
  EnterKernel();
  if (s != nullptr) s->count = count;
  LeaveKernel();
}

void SemClear(Semaphore s) { SemSet(s, 0); }

bool SemWaiting(Semaphore s) {
  EnterKernel();
  bool waiting = s != nullptr && s->waiters.first != nullptr;
  LeaveKernel();
  return waiting;
}

std::uint16_t SemValue(Semaphore s) { return s == nullptr ? 0 : s->count; }

}  // namespace kernel
