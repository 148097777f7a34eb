// The kernel's self-check: walks the ready lists, the wait lists the tasks point at, the
// byte-change slots and the timer list, and compares each with the task table.
#include "kernel/audit.h"

#include "kernel/internal.h"

namespace kernel {

namespace {

// Far more entries than any program keeps pending; a longer walk means a cycle.
constexpr std::uint32_t TimerWalkLimit = 1u << 20;

bool InTaskTable(const TaskRec* task) {
  return task >= &TaskTable[1] && task <= &TaskTable[MaxTasks];
}

bool IsReadyList(const TaskList* list) {
  return list >= &ReadyList[1] && list <= &ReadyList[MaxPriority];
}

// The audit stops at the first broken rule; the rest of the walk is skipped.
class Audit {
 public:
  bool Broken() const { return finding_.rule != nullptr; }
  const AuditFinding& Finding() const { return finding_; }

  void Require(bool holds, const char* rule, TaskNo task = 0) {
    if (!holds && !Broken()) finding_ = AuditFinding{rule, task};
  }

  // A sound list: links agree in both directions, every task is a slot of the table and
  // names this list as its own, and the walk ends within the table's size. Gives the
  // number of tasks on it, and whether `wanted` is one of them.
  int WalkList(const TaskList& list, const TaskRec* wanted, bool* found) {
    int length = 0;
    const TaskRec* previous = nullptr;
    for (const TaskRec* t = list.first; t != nullptr && !Broken(); t = t->next) {
      Require(InTaskTable(t), "list holds a task outside the table");
      if (Broken()) break;
      Require(t->owningList == &list, "task on a list it does not own", t->number);
      Require(t->previous == previous, "previous link disagrees", t->number);
      Require(++length <= MaxTasks, "list does not end");
      if (t == wanted && found != nullptr) *found = true;
      previous = t;
    }
    Require(list.last == previous, "list's last task is not its end");
    Require((list.first == nullptr) == (list.last == nullptr), "list half empty");
    return length;
  }

  void CheckReadyLists() {
    for (Priority p = 1; p <= MaxPriority && !Broken(); ++p) {
      int length = WalkList(ReadyList[p], nullptr, nullptr);
      for (const TaskRec* t = ReadyList[p].first; t != nullptr && !Broken(); t = t->next) {
        Require(t->state == Ready || t->state == Running, "ready list holds a task that is not ready",
                t->number);
        Require(t->priority == p, "task on the ready list of another priority", t->number);
      }
      int owners = 0;
      for (TaskNo n = 1; n <= MaxTasks; ++n) owners += TaskTable[n].owningList == &ReadyList[p];
      Require(owners == length, "task names a ready list it is not on");
      Require(length == 0 || (ReadyLevels & (1u << p)) != 0, "ready list the dispatcher would not look at");
    }
  }

  // The task's owning list, which must be a wait list that really holds it.
  void CheckOnWaitList(const TaskRec& task) {
    Require(!IsReadyList(task.owningList), "blocked task on a ready list", task.number);
    if (Broken()) return;
    bool found = false;
    WalkList(*task.owningList, &task, &found);
    Require(found, "task names a wait list it is not on", task.number);
  }

  int EventSlotsHolding(const TaskRec& task) const {
    int slots = 0;
    for (std::uint8_t i = 1; i <= EventSlotCount && i <= MaxEventSlots; ++i) {
      slots += EventSlots[i].task == task.number && EventSlots[i].generation == task.generation;
    }
    return slots;
  }

  bool TimerEntryWakes(const TaskRec& task) const {
    std::uint32_t steps = 0;
    for (const TimerEntry* e = TimerList; e != nullptr && steps < TimerWalkLimit; e = e->next, ++steps) {
      if (e->kind == AlarmCall && e->procedure == WakeSleeper &&
          e->param == reinterpret_cast<TaskParam>(&task) && e->owner == task.number &&
          e->ownerGeneration == task.generation) {
        return true;
      }
    }
    return false;
  }

  void CheckTask(const TaskRec& task, int& running) {
    const TaskNo n = task.number;
    switch (task.state) {
      case Available:
        Require(task.owningList == nullptr, "free slot on a list", n);
        break;
      case Running:
        ++running;
        Require(&task == CurrentTask, "a task other than CurrentTask is Running", n);
        [[fallthrough]];
      case Ready:
        Require(task.owningList == &ReadyList[task.priority], "ready task off its ready list", n);
        break;
      case Waiting: {
        const int slots = EventSlotsHolding(task);
        Require(slots <= 1, "task in two byte-change slots", n);
        if (task.owningList != nullptr) {
          Require(slots == 0, "task both on a wait list and in a byte-change slot", n);
          CheckOnWaitList(task);
        } else {
          Require(slots == 1, "waiting task on no wait list and in no slot", n);
        }
        break;
      }
      case Sleeping:
        Require(task.owningList == nullptr, "sleeping task on a list", n);
        Require(TimerEntryWakes(task), "sleeping task with no timer entry to wake it", n);
        break;
      case Crashed:
        if (task.owningList != nullptr) CheckOnWaitList(task);
        break;
      default:
        Require(false, "task in a state the kernel never sets", n);
    }
  }

  void CheckTasks() {
    int running = 0;
    for (TaskNo n = 1; n <= MaxTasks && !Broken(); ++n) {
      Require(TaskTable[n].state == Available || TaskTable[n].number == n, "slot holds another number", n);
      CheckTask(TaskTable[n], running);
    }
    Require(CurrentTask != nullptr && InTaskTable(CurrentTask), "no current task");
    Require(running == 1, "not exactly one task is Running");
  }

  // A slot whose task has ended is left for the tick to drop; a live one belongs to a
  // task that is still blocked on it.
  void CheckEventSlots() {
    Require(EventSlotCount <= MaxEventSlots, "more byte-change slots used than exist");
    for (std::uint8_t i = 1; i <= MaxEventSlots && !Broken(); ++i) {
      const EventSlot& slot = EventSlots[i];
      Require((slot.task != 0) == (i <= EventSlotCount), "byte-change slots not packed from 1");
      if (slot.task == 0 || !TaskStillOwns(slot.task, slot.generation)) continue;
      const TaskState state = TaskTable[slot.task].state;
      Require(state == Waiting || state == Crashed, "byte-change slot of a task that does not wait",
              slot.task);
    }
  }

  void CheckTimerList() {
    std::uint32_t steps = 0;
    for (const TimerEntry* e = TimerList; e != nullptr && !Broken(); e = e->next) {
      Require(++steps < TimerWalkLimit, "timer list does not end");
      Require(e->count >= 0, "timer entry due before its predecessor", e->owner);
    }
  }

 private:
  AuditFinding finding_;
};

}  // namespace

bool AuditKernel(AuditFinding* finding) {
  const bool wasBusy = KernelFlags.kernelBusy;
  KernelFlags.kernelBusy = true;
  pc::InterruptFence();  // the walks stay inside the busy stretch (EnterKernel says why)
  Audit audit;
  audit.CheckReadyLists();
  if (!audit.Broken()) audit.CheckTasks();
  if (!audit.Broken()) audit.CheckEventSlots();
  if (!audit.Broken()) audit.CheckTimerList();
  pc::InterruptFence();
  KernelFlags.kernelBusy = wasBusy;
  if (finding != nullptr) *finding = audit.Finding();
  return !audit.Broken();
}

}  // namespace kernel
