// The timer list: pending alarms in order of due time, each counted relative to its
// predecessor, so a tick only counts down the first entry.
#include "kernel/internal.h"

namespace kernel {

TimerEntry* TimerList = nullptr;
TimerEntry* TimerDeferList = nullptr;

void ResetTimerList() {
  TimerDeferList = nullptr;
  TimerList = nullptr;
}

// Counts of zero or below are refused: such an entry would never come due and would hold
// up every entry behind it. A new entry comes back with the kernel busy, which its
// insertion keeps: a task switched out between the two and killed would lose the entry,
// which no list holds yet.
bool NewTimerEntry(TimerEntry*& entry, std::int32_t ticks) {
  if (ticks <= 0) return false;
  EnterKernel();
  entry = NewKernelRecord<TimerEntry>();
  if (entry == nullptr) {
    LeaveKernel();
    return false;
  }
  entry->count = ticks;
  entry->owner = CurrentTask->number;
  entry->ownerGeneration = CurrentTask->generation;
  entry->next = nullptr;
  return true;
}

// An entry due at the same tick as others goes after all of them.
void InsertTimerEntry(TimerEntry* entry, std::int32_t ticks, bool leaveKernel) {
  EnterKernel();
  if (TimerList == nullptr) {
    TimerList = entry;
  } else if (TimerList->count > ticks) {
    entry->next = TimerList;
    TimerList = entry;
  } else {
    TimerEntry* p = TimerList;
    entry->count -= p->count;
    while (p->next != nullptr && p->next->count <= entry->count) {
      entry->count -= p->next->count;
      p = p->next;
    }
    entry->next = p->next;
    p->next = entry;
  }
  if (entry->next != nullptr) entry->next->count -= entry->count;
  if (leaveKernel) LeaveKernel();
}

bool SetAlarm(AlarmProc procedure, std::int32_t ticks, TaskParam parameter, bool leaveKernel) {
  if (procedure == nullptr) return false;
  TimerEntry* entry = nullptr;
  if (!NewTimerEntry(entry, ticks)) return false;
  entry->kind = AlarmCall;
  entry->procedure = procedure;
  entry->param = parameter;
  InsertTimerEntry(entry, ticks, leaveKernel);
  return true;
}

bool SetFlagAlarm(volatile std::uint8_t* flag, std::int32_t ticks) {
  if (flag == nullptr) return false;
  TimerEntry* entry = nullptr;
  if (!NewTimerEntry(entry, ticks)) return false;
  entry->kind = AlarmFlag;
  entry->flag = flag;
  InsertTimerEntry(entry, ticks, true);
  return true;
}

// The kernel-busy flag stays set from the insertion to Reschedule, so the entry cannot
// come due before the task is Sleeping.
void Sleep(std::int32_t ticks) {
  if (ticks <= 0) return;
  if (!SetAlarm(WakeSleeper, ticks, reinterpret_cast<TaskParam>(CurrentTask), false)) {
    LeaveKernel();
    return;
  }
  TaskRec& self = *CurrentTask;
  self.state = Sleeping;
  TaskListRemove(ReadyList[self.priority], self);
  Reschedule();
}

void WakeSleeper(TaskParam parameter) {
  TaskRec& task = *reinterpret_cast<TaskRec*>(parameter);
  if (task.state != Sleeping) return;
  task.state = Ready;
  TaskListAppend(ReadyList[task.priority], task);
  MarkReady(task.priority);
}

namespace {

void RunAlarm(const TimerEntry& entry) {
  if (!TaskStillOwns(entry.owner, entry.ownerGeneration)) return;  // its task has ended
  if (entry.kind == AlarmFlag) {
    *entry.flag = std::uint8_t(*entry.flag + 1);
  } else if (entry.kind == AlarmCall) {
    entry.procedure(entry.param);
  }
}

void FreeTimerEntry(TimerEntry* entry) { KernelRelease(entry, sizeof(TimerEntry)); }

// While the exclusive flag is set a task may be inside the heap manager, so due entries
// are kept on the defer list and freed with the next one that comes due after it clears.
void DisposeDueEntry(TimerEntry* entry) {
  if (KernelFlags.exclusive) {
    entry->next = TimerDeferList;
    TimerDeferList = entry;
    return;
  }
  FreeTimerEntry(entry);
  while (TimerDeferList != nullptr) {
    TimerEntry* deferred = TimerDeferList;
    TimerDeferList = deferred->next;
    FreeTimerEntry(deferred);
  }
}

}  // namespace

void TimerTick() {
  --TimerList->count;
  while (TimerList != nullptr && TimerList->count == 0) {
    TimerEntry* due = TimerList;
    RunAlarm(*due);
    TimerEntry* next = due->next;
    DisposeDueEntry(due);
    TimerList = next;
  }
}

}  // namespace kernel
