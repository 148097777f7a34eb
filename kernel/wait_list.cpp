// Wait lists of semaphores and resources: first come, first served.
#include "kernel/internal.h"

namespace kernel {

// The running task leaves its ready list for a wait list and gives up the processor;
// Reschedule returns (with the kernel-busy flag clear) once it has been woken and chosen.
void BlockOn(TaskList& waiters) {
  TaskRec& self = *CurrentTask;
  self.state = Waiting;
  TaskListAppend(waiters, TaskListRemove(ReadyList[self.priority], self));
  Reschedule();
}

// Takes waiters off the list until one that still waits is found, and makes that one
// ready. A task that stopped waiting for another reason (it crashed) is dropped.
TaskRec* WakeFirstWaiter(TaskList& waiters) {
  while (waiters.first != nullptr) {
    TaskRec& task = TaskListRemove(waiters, *waiters.first);
    if (task.state == Waiting) {
      task.state = Ready;
      TaskListAppend(ReadyList[task.priority], task);
      return &task;
    }
  }
  return nullptr;
}

}  // namespace kernel
