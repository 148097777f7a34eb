// Resources: owned locks that their owner may request again without blocking.
#include "kernel/internal.h"

namespace kernel {

RscResult CreateRsc(Resource& r) {
  EnterKernel();
  r = NewKernelRecord<RscRec>();
  LeaveKernel();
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
  EnterKernel();
  RscResult result = RscOK;
  if (r == nullptr) {
    result = RscNoRsc;
  } else if (r->free) {
    // Releasing a free resource changes nothing.
  } else if (r->owner != CurrentTask->number) {
    result = RscNotOwner;
  } else if (TaskRec* next = WakeFirstWaiter(r->waiters)) {
    r->owner = next->number;
  } else {
    r->free = true;
  }
  LeaveKernel();
  return result;
}

}  // namespace kernel
