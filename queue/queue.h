// A task-safe ordered list of pointers.
//
// Elements are the caller's pointers; the queue links them in nodes of its own, allocated
// by an append (with TryAllocate, so a full heap is a false result, not an error) and
// freed by a removal. Every operation holds the queue's lock for as long as it touches
// the list, so any number of tasks may share one queue.
#pragma once

#include <string_view>

#include "kernel/kernel.h"

namespace queue {

struct QueueNode {
  void* data = nullptr;
  QueueNode* next = nullptr;
  QueueNode* previous = nullptr;
};

// A variable of its user; usable from a successful InitQueue to the end of the program.
struct QueueRec {
  kernel::Semaphore lock = nullptr;   // count 1: mutual exclusion for the list
  kernel::Semaphore items = nullptr;  // signalled once by every append; nothing lowers it
  QueueNode* first = nullptr;
  QueueNode* last = nullptr;
};

// (user data, element): true accepts the element. Runs while the queue is locked, so it
// must not use the same queue.
using QueueMatch = bool (*)(void* userData, void* element);

bool InitQueue(QueueRec& q);  // false when a semaphore could not be created
void InitQueueOrHalt(QueueRec& q);
bool AppendQueue(QueueRec& q, void* element);  // false when no node could be allocated
void AppendQueueOrHalt(QueueRec& q, void* element);
// Takes the element's node out of the queue; an element that is not in the queue leaves
// it unchanged. Returns the element passed in; the element itself is not freed.
void* RemoveFromQueue(QueueRec& q, void* element);
// The first element the match accepts, or nullptr.
void* SearchQueue(QueueRec& q, void* userData, QueueMatch match);

// Bell, "Queue: ", the text, a line end on standard output; then exit code 1.
[[noreturn]] void QueueFatal(std::string_view text);

}  // namespace queue
