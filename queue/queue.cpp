#include "queue/queue.h"

#include "memguard/heapguard.h"
#include "port/runtime/exit.h"
#include "port/runtime/heap.h"
#include "port/runtime/text.h"

namespace queue {
namespace {

using kernel::SemOK;

// The ends are tried before the walk, head first, then tail: an element that the queue
// holds more than once is taken from an end before any node in the middle.
QueueNode* FindNode(const QueueRec& q, void* element) {
  if (q.first && q.first->data == element) return q.first;
  if (q.last && q.last->data == element) return q.last;
  QueueNode* node = q.first;
  while (node && node->data != element) node = node->next;
  return node;
}

void Unlink(QueueRec& q, QueueNode& node) {
  if (node.previous) {
    node.previous->next = node.next;
  } else {
    q.first = node.next;
  }
  if (node.next) {
    node.next->previous = node.previous;
  } else {
    q.last = node.previous;
  }
}

}  // namespace

bool InitQueue(QueueRec& q) {
  if (kernel::CreateSem(q.lock) != SemOK) return false;
  if (kernel::CreateSem(q.items) != SemOK) {
    kernel::RemoveSem(q.lock);
    return false;
  }
  kernel::SemClear(q.items);
  q.first = nullptr;
  q.last = nullptr;
  return true;
}

void InitQueueOrHalt(QueueRec& q) {
  if (!InitQueue(q)) QueueFatal("Error during CreateSem");
}

// The node is allocated before the lock is taken, so a task waiting for the lock never
// holds the processor exclusively and a full heap never touches the queue.
bool AppendQueue(QueueRec& q, void* element) {
  void* block = nullptr;
  if (!memguard::TryAllocate(block, sizeof(QueueNode))) return false;
  auto* node = static_cast<QueueNode*>(block);
  node->next = nullptr;
  node->data = element;
  kernel::SemWait(q.lock);
  if (q.first == nullptr) {
    q.first = node;
  } else {
    q.last->next = node;
  }
  node->previous = q.last;
  q.last = node;
  kernel::SemSignal(q.lock);
  kernel::SemSignal(q.items);
  return true;
}

void AppendQueueOrHalt(QueueRec& q, void* element) {
  if (!AppendQueue(q, element)) QueueFatal("Not enough memory");
}

// The node is looked up by the element even when the queue holds one node: removing a
// node without comparing would take some other caller's element out.
void* RemoveFromQueue(QueueRec& q, void* element) {
  kernel::SemWait(q.lock);
  QueueNode* node = FindNode(q, element);
  if (node) {
    Unlink(q, *node);
    rt::HeapRelease(node, sizeof(QueueNode));
  }
  kernel::SemSignal(q.lock);
  return element;
}

void* SearchQueue(QueueRec& q, void* userData, QueueMatch match) {
  kernel::SemWait(q.lock);
  void* found = nullptr;
  // The walk stops at the first accepted element even when that element is nil: going on
  // would hand out a later element the caller did not ask for first.
  for (QueueNode* node = q.first; node; node = node->next) {
    if (match(userData, node->data)) {
      found = node->data;
      break;
    }
  }
  kernel::SemSignal(q.lock);
  return found;
}

void QueueFatal(std::string_view text) {
  rt::WriteLn(rt::Output, '\a', "Queue: ", text);
  rt::Halt(1);
}

}  // namespace queue
