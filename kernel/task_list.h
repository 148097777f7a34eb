// The list operations that move tasks between the ready lists and the wait lists
// (kernel.h includes this).
#pragma once

#include "kernel/kernel.h"

namespace kernel {

inline void TaskListPushFront(TaskList& list, TaskRec& task) {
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

inline void TaskListAppend(TaskList& list, TaskRec& task) {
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

// The task's own links are left as they were; the next insertion overwrites them.
inline TaskRec& TaskListRemove(TaskList& list, TaskRec& task) {
  task.owningList = nullptr;
  if (list.first == list.last) {
    list.first = nullptr;
    list.last = nullptr;
  } else if (&task == list.last) {
    list.last = task.previous;
    list.last->next = nullptr;
  } else if (&task == list.first) {
    list.first = task.next;
    list.first->previous = nullptr;
  } else {
    task.previous->next = task.next;
    task.next->previous = task.previous;
  }
  return task;
}

inline void TaskListRotate(TaskList& list) {
  TaskRec* oldHead = list.first;
  oldHead->previous = list.last;
  list.last->next = oldHead;
  list.last = oldHead;
  list.first = oldHead->next;
  list.last->next = nullptr;
  list.first->previous = nullptr;
}

}  // namespace kernel
