// Byte-change watches: a task waits until a byte in memory (or an input port) differs
// from its value when the watch began; the tick compares and wakes.
#include "kernel/internal.h"
#include "port/machine/io.h"

namespace kernel {

EventSlot EventSlots[MaxEventSlots + 1];
std::uint8_t EventSlotCount = 0;

void ResetEventSlots() {
  EventSlotCount = 0;
  for (std::uint8_t i = 1; i <= MaxEventSlots; ++i) EventSlots[i].task = 0;
}

// Runs with the kernel-busy flag set by the caller; the used slots stay 1..EventSlotCount.
std::uint8_t AllocEventSlot() {
  if (EventSlotCount >= MaxEventSlots) return 0;
  std::uint8_t i = 1;
  while (EventSlots[i].task > 0) ++i;
  TaskRec& self = *CurrentTask;
  EventSlots[i].task = self.number;
  EventSlots[i].generation = self.generation;
  ++EventSlotCount;
  self.state = Waiting;
  TaskListRemove(ReadyList[self.priority], self);
  return i;
}

namespace {

// Fills the slot the running task just took and waits; the tick wakes it.
template <typename Fill>
bool WatchAndWait(Fill fill) {
  std::uint8_t i = AllocEventSlot();
  if (i == 0) {
    LeaveKernel();
    return false;
  }
  fill(EventSlots[i]);
  Reschedule();
  LeaveKernel();
  return true;
}

}  // namespace

bool EventWait(const volatile std::uint8_t* byte) {
  EnterKernel();
  if (byte == nullptr) {
    LeaveKernel();
    return false;
  }
  return WatchAndWait([byte](EventSlot& slot) {
    slot.kind = WatchMemory;
    slot.location = byte;
    slot.value = *byte;
  });
}

bool EventWaitPort(std::uint16_t port, volatile std::uint8_t* result) {
  EnterKernel();
  if (result == nullptr) {
    LeaveKernel();
    return false;
  }
  return WatchAndWait([port, result](EventSlot& slot) {
    slot.kind = WatchPort;
    slot.port = port;
    slot.result = result;
    slot.value = pc::InPort(port);
  });
}

// The remembered value is never updated: a change undone between two ticks goes unseen.
bool EventChanged(EventSlot& slot) {
  switch (slot.kind) {
    case WatchMemory:
      return *slot.location != slot.value;
    case WatchPort: {
      std::uint8_t now = pc::InPort(slot.port);
      if (now == slot.value) return false;
      *slot.result = now;
      return true;
    }
  }
  return true;
}

void RemoveEventSlot(std::uint8_t index) {
  for (std::uint8_t i = index; i < EventSlotCount; ++i) EventSlots[i] = EventSlots[i + 1];
  EventSlots[EventSlotCount].task = 0;
  --EventSlotCount;
}

namespace {

// A woken watcher goes to the head of its level and asks for the processor at once when
// it outranks the running task. A later, lower wake-up in the same tick does not cancel
// the request an earlier one made.
void WakeWatcher(const EventSlot& slot) {
  if (!TaskStillOwns(slot.task, slot.generation)) return;  // ended, or the number reused
  TaskRec& task = TaskTable[slot.task];
  if (task.state != Waiting) return;
  task.state = Ready;
  TaskListPushFront(ReadyList[task.priority], task);
  MarkReady(task.priority);
  if (task.priority > CurrentTask->priority) PreemptRequest = true;
}

}  // namespace

void EventTick() {
  std::uint8_t i = 1;
  while (i <= MaxEventSlots && EventSlots[i].task != 0) {
    if (EventChanged(EventSlots[i])) {
      WakeWatcher(EventSlots[i]);
      RemoveEventSlot(i);  // slot i now holds the next used slot
    } else {
      ++i;
    }
  }
}

}  // namespace kernel
