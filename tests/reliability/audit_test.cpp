// The kernel audit: silent on sound tables in every blocking state, and each broken rule
// is caught (a table of damage done to a sound state and undone again).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kernel/audit.h"
#include "kernel/internal.h"
#include "tests/kernel/kernel_machine.h"

using namespace kernel;

namespace {

// The task bodies and the damage table reach these through globals, because every task is started
// with parameter 0. StartOneOfEach fills them anew on each run.
Semaphore gate = nullptr;
Resource lock = nullptr;
// Nothing writes this byte, so a task watching it for a change stays blocked.
volatile std::uint8_t neverChanges = 0;

void WaitsOnGate(TaskParam) { SemWait(gate); }
void Sleeps(TaskParam) { Sleep(1000); }
void WatchesAByte(TaskParam) { EventWait(&neverChanges); }
// Sleeps while still owning the lock and has no release, so a later request for it has to wait.
void HoldsLock(TaskParam) {
  RequestRsc(lock, 0);
  Sleep(2000);
}
void WaitsForLock(TaskParam) { RequestRsc(lock, 0); }
// Yields but never blocks, which keeps one task ready to run while the test itself is running.
void Spins(TaskParam) {
  for (;;) Reschedule();
}

struct Tasks {
  TaskNo waiter, sleeper, watcher, holder, lockWaiter, spinner;
};

// One task in every state a task can be in while another runs.
Tasks StartOneOfEach() {
  EXPECT_EQ(CreateSem(gate), SemOK);
  // The semaphore must hold no signal, or SemWait would return at once and the waiter would end
  // instead of blocking.
  SemClear(gate);
  EXPECT_EQ(CreateRsc(lock), RscOK);
  Tasks t{};
  t.waiter = CreateTask(WaitsOnGate, 0, 6, 500);
  t.sleeper = CreateTask(Sleeps, 0, 6, 500);
  t.watcher = CreateTask(WatchesAByte, 0, 6, 500);
  t.holder = CreateTask(HoldsLock, 0, 7, 500);  // owns the lock before its waiter asks
  t.lockWaiter = CreateTask(WaitsForLock, 0, 6, 500);
  t.spinner = CreateTask(Spins, 0, 3, 500);
  // Level 3 is the spinner's own, so the tasks at 6 and 7 go first and the yields below are shared
  // with the spinner. Going up to 5 afterwards leaves the spinner waiting on ReadyList[3], the
  // list several damages rely on.
  SetMyPriority(3);
  for (int i = 0; i < 4; ++i) Reschedule();  // each task runs until it blocks
  SetMyPriority(5);
  return t;
}

// The finding is read only when the audit fails. The task number follows the rule's text, so
// callers search for the rule instead of comparing the whole string.
std::string Check() {
  AuditFinding finding;
  bool sound = AuditKernel(&finding);
  if (sound) return "sound";
  return std::string(finding.rule) + " (task " + std::to_string(finding.task) + ")";
}

TEST(Audit, SoundInEveryStateAndAfterEveryTaskEnded) {
  kt::Run([] {
    InitKernel();
    EXPECT_EQ(Check(), "sound");
    Tasks t = StartOneOfEach();
    ASSERT_EQ(GetTaskState(t.waiter), Waiting);
    ASSERT_EQ(GetTaskState(t.sleeper), Sleeping);
    ASSERT_EQ(GetTaskState(t.watcher), Waiting);
    ASSERT_EQ(GetTaskState(t.lockWaiter), Waiting);
    EXPECT_EQ(Check(), "sound");
    // The audit holds the flag only while it walks.
    EXPECT_FALSE(KernelFlags.kernelBusy);
    // The holder is killed before lockWaiter, so the audit also runs just after the owner of a
    // contended resource has gone.
    for (TaskNo n : {t.waiter, t.sleeper, t.watcher, t.holder, t.lockWaiter, t.spinner}) {
      KillTask(n);
      EXPECT_EQ(Check(), "sound") << "after killing " << n;
    }
  });
}

// The rule is the text expected somewhere in the audit's finding; the name labels the case in the
// test output.
struct Damage {
  const char* name;
  std::function<std::function<void()>(const Tasks&)> apply;  // returns the undo
  const char* rule;
};

// Does the damage at once and hands back its undo: the spinner's priority goes from 3 to 7, and
// the undo writes 3 again. The place is held by reference, so it must outlive the undo. T is
// deduced from both arguments, so their types must match exactly, hence the casts in the table.
template <typename T>
std::function<void()> Set(T& place, T value) {
  T old = place;
  place = value;
  return [&place, old] { place = old; };
}

// Each entry takes the task numbers as an argument and reads gate only when applied, since neither
// exists when this table is built. The waiter is pointed at ReadyList[6] because 6 is its own
// priority: the level is then right and only its membership is false.
const Damage Damages[] = {
    {"ready task forgets its list",
     [](const Tasks& t) { return Set(TaskTable[t.spinner].owningList, static_cast<TaskList*>(nullptr)); },
     "task on a list it does not own"},
    {"ready task of the wrong priority",
     [](const Tasks& t) { return Set(TaskTable[t.spinner].priority, Priority(7)); },
     "task on the ready list of another priority"},
    {"second running task",
     [](const Tasks& t) { return Set(TaskTable[t.spinner].state, Running); },
     "a task other than CurrentTask is Running"},
    {"waiter dropped from its semaphore's list",
     [](const Tasks&) { return Set(gate->waiters, TaskList{}); },
     "task names a wait list it is not on"},
    {"waiter on a ready list",
     [](const Tasks& t) { return Set(TaskTable[t.waiter].owningList, &ReadyList[6]); },
     "task names a ready list it is not on"},
    {"sleeper's timer entry lost",
     [](const Tasks&) { return Set(TimerList, static_cast<TimerEntry*>(nullptr)); },
     "sleeping task with no timer entry to wake it"},
    {"watcher's slot lost",
     [](const Tasks&) { return Set(EventSlots[1].task, TaskNo(0)); },
     "waiting task on no wait list and in no slot"},
    {"watcher also on a wait list",
     [](const Tasks& t) {
       TaskRec& w = TaskTable[t.watcher];
       TaskListAppend(gate->waiters, w);
       // Appending changes the list as well as the task, so the undo has to unlink it; Set
       // restores just one place. Capturing w is sound after the return because it refers to the
       // TaskTable element itself.
       return std::function<void()>([&w] { TaskListRemove(gate->waiters, w); });
     },
     "task both on a wait list and in a byte-change slot"},
    {"free slot still on a list",
     [](const Tasks&) { return Set(TaskTable[40].owningList, &gate->waiters); },
     "free slot on a list"},
    {"broken previous link",
     [](const Tasks& t) { return Set(TaskTable[t.lockWaiter].previous, &TaskTable[t.waiter]); },
     "previous link disagrees"},
    {"list's last pointer stale",
     [](const Tasks&) { return Set(ReadyList[3].last, static_cast<TaskRec*>(nullptr)); },
     "last task is not its end"},
    {"ready level the dispatcher would skip",
     [](const Tasks&) { return Set(ReadyLevels, std::uint16_t(ReadyLevels & ~(1u << 3))); },
     "ready list the dispatcher would not look at"},
};

void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

class AuditDamage : public ::testing::TestWithParam<Damage> {};

// The state is checked as sound first, so a finding can only come from the damage. The result is
// kept and the damage undone before anything is compared, so a failed expectation still leaves the
// tables restored.
TEST_P(AuditDamage, IsFoundAndTheUndoneStateIsSoundAgain) {
  // Static, so the lambda can use it without a capture; it is assigned separately because an
  // initializer would run only for the first case.
  static Damage damage;
  damage = GetParam();
  kt::Run([] {
    InitKernel();
    Tasks t = StartOneOfEach();
    ASSERT_EQ(Check(), "sound");
    std::function<void()> undo = damage.apply(t);
    std::string found = Check();
    undo();
    EXPECT_NE(found.find(damage.rule), std::string::npos) << damage.name << ": " << found;
    EXPECT_EQ(Check(), "sound");
  });
}

// GoogleTest accepts only letters, digits and underscores here, so "sleeper's timer entry lost"
// becomes "sleeper_s_timer_entry_lost". Names must still differ after this replacement.
std::string DamageName(const ::testing::TestParamInfo<Damage>& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(*c) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rules, AuditDamage, ::testing::ValuesIn(Damages), DamageName);

}  // namespace
