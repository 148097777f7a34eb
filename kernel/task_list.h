// The list operations that move tasks between the ready lists and the wait lists
// (kernel.h includes this). Always inline: each is a handful of instructions, every switch
// and every wake-up uses them, and a call would cost as much again.
#pragma once

#include "kernel/kernel.h"

namespace kernel {

[[gnu::always_inline]] inline void TaskListPushFront(TaskList& list, TaskRec& task) {
  task.previous = nullptr;
  task.next = list.first;
  if (list.first == nullptr) {
    list.last = &task;
  } else {
    list.first->previous = &task;
  }
  list.first = &task;
  task.owningList = &list;
}

[[gnu::always_inline]] inline void TaskListAppend(TaskList& list, TaskRec& task) {
  task.next = nullptr;
  if (list.first == nullptr) {
    list.first = &task;
  } else {
    list.last->next = &task;
  }
  task.previous = list.last;
  list.last = &task;
  task.owningList = &list;
}

// The task's own links are left as they were; the next insertion overwrites them. The head's
// previous link and the tail's next link are nil, so the neighbours' links are mended from
// the task's own: the one case of the head, the tail, the only task or one in the middle.
[[gnu::always_inline]] inline TaskRec& TaskListRemove(TaskList& list, TaskRec& task) {
  task.owningList = nullptr;
  TaskRec* const next = task.next;
  TaskRec* const previous = task.previous;
  if (&task == list.first) {
    list.first = next;
  } else {
    previous->next = next;
  }
  if (&task == list.last) {
    list.last = previous;
  } else {
    next->previous = previous;
  }
  return task;
}

[[gnu::always_inline]] inline void TaskListRotate(TaskList& list) {
  TaskRec* oldHead = list.first;
  oldHead->previous = list.last;
  list.last->next = oldHead;
  list.last = oldHead;
  list.first = oldHead->next;
  list.last->next = nullptr;
  list.first->previous = nullptr;
}

}  // namespace kernel
