// Resources: owned locks that their owner may request again without blocking.
#include "kernel/internal.h"

namespace kernel {

RscResult CreateRsc(Resource& r) {
  KernelSection section;
  r = NewKernelRecord<RscRec>();
  return r != nullptr ? RscOK : RscNoMemory;
}

RscResult RequestRsc(Resource r, std::uint8_t noWait) {
  EnterKernel();
  RscResult result = RscOK;
  if (r == nullptr) {
    result = RscNoRsc;
  } else if (r->free) {
    r->owner = CurrentTask->number;
    r->free = false;
  } else if (r->owner == CurrentTask->number) {
    // Ownership is not counted: a repeated request changes nothing.
  } else if (noWait == 1) {
    result = RscBusy;
  } else {
    BlockOn(r->waiters);  // ReleaseRsc made this task the owner before waking it
    return RscOK;
  }
  LeaveKernel();
  return result;
}

// Ownership passes inside the release, so the resource is never free between the
// release and the waiter's resumption.
RscResult ReleaseRsc(Resource r) {
  KernelSection section;
  if (r == nullptr) return RscNoRsc;
  if (r->free) return RscOK;  // releasing a free resource changes nothing
  if (r->owner != CurrentTask->number) return RscNotOwner;
  if (TaskRec* next = WakeFirstWaiter(r->waiters)) {
    r->owner = next->number;
  } else {
    r->free = true;
  }
  return RscOK;
}

}  // namespace kernel
