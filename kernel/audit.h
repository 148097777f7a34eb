// A diagnostic walk over the kernel's tables: every list the tasks are on, the event
// slots and the timer list, checked against each other.
//
// Meant for tests, soak runs and post-mortems. It changes nothing; it holds the
// kernel-busy flag while it walks, so no tick and no switch moves a task under it, and
// puts the flag back as it found it. Call it from task code or from a tick service.
#pragma once

#include "kernel/kernel.h"

namespace kernel {

// The first broken rule the audit met.
struct AuditFinding {
  const char* rule = nullptr;  // nullptr while every rule held
  TaskNo task = 0;             // the task it concerns, 0 for none
};

// True when every rule holds:
// - each ready list is a sound doubly linked list whose tasks are Ready (or the running
//   task), of that list's priority, owned by it, and marked in ReadyLevels if it holds any;
// - exactly one task is Running, and it is CurrentTask;
// - a Ready task is on the ready list of its priority;
// - a Waiting task is on exactly one wait list (a list that is not a ready list, which
//   holds it) or in exactly one byte-change slot;
// - a Sleeping task is on no list and has a pending timer entry that will wake it;
// - a task's owning list is nil exactly when it is on no list; free slots are on none;
// - the used byte-change slots are 1..EventSlotCount;
// - the timer list ends, and every entry after the first counts zero or more ticks.
// A Crashed task may still be on the wait list it was blocked on (the waker drops it).
bool AuditKernel(AuditFinding* finding = nullptr);

}  // namespace kernel
