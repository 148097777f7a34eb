// The timer list: sleeping, the delta encoding, ended owners and deferred freeing.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/internal.h"
#include "virtualpc/devices/pit.h"
#include "port/runtime/heap.h"
#include "tests/kernel/kernel_machine.h"

using namespace kernel;

namespace {

// Follows timer entries from insertion to expiry, using simulated ticks. TimerList is a delta
// list: the first count is the number of ticks still to go, and each later count is the distance
// from the entry before it. Sleeps and flag alarms both go through this list; sleeps show their
// effect in task states and the trace, alarms in flags. Comparing the free heap before and after
// shows whether the entries were given back.
kt::Trace trace;

std::vector<std::int32_t> Counts() {
  std::vector<std::int32_t> counts;
  for (TimerEntry* e = TimerList; e != nullptr; e = e->next) counts.push_back(e->count);
  return counts;
}

TEST(Timer, SleepOfZeroOrLessReturnsWithoutSwitching) {
  kt::Run([] {
    InitKernel();
    // X is ready throughout, so an empty trace at the end shows that it never got the processor.
    CreateTask([](TaskParam) { trace.Add('X'); }, 0, 5, 500);
    for (std::int32_t ticks : {0, -5}) {
      std::uint32_t cpu = CurrentTask->cpuTicks;
      Sleep(ticks);
      EXPECT_EQ(CurrentTask->cpuTicks, cpu) << ticks;
    }
    EXPECT_EQ(trace.str(), "");
    EXPECT_EQ(TimerList, nullptr);
  });
}

TEST(Timer, SleepOneWakesAtTheNextProcessedTick) {
  kt::Run([] {
    InitKernel();
    TaskNo t = CreateTask([](TaskParam) { Sleep(1); trace.Add('S'); }, 0, 6, 500);
    Reschedule();
    EXPECT_EQ(GetTaskState(t), Sleeping);
    kt::Tick();
    // No Reschedule is needed here: the task has already run by the time the tick returns.
    EXPECT_EQ(trace.str(), "S");
  });
}

template <int Who>
void SleepsTen(TaskParam) {
  Sleep(10);
  trace.Add(char('A' + Who));
}

TEST(Timer, TwoSleepsOfTheSameTickWakeInOrder) {
  kt::Run([] {
    InitKernel();
    TaskNo a = CreateTask(SleepsTen<0>, 0, 6, 500);
    TaskNo b = CreateTask(SleepsTen<1>, 0, 6, 500);
    Reschedule();
    kt::Ticks(9);
    EXPECT_EQ(GetTaskState(a), Sleeping);
    EXPECT_EQ(GetTaskState(b), Sleeping);
    kt::Tick();
    // The state is not pinned down further, because a woken task may be ready or may already have
    // run and ended.
    EXPECT_NE(GetTaskState(a), Sleeping);
    EXPECT_NE(GetTaskState(b), Sleeping);
    Reschedule();
    EXPECT_EQ(trace.str(), "AB");
  });
}

volatile std::uint8_t flags[5];

TimerEntry* Insert(std::int32_t ticks, int flag) {
  TimerEntry* e = nullptr;
  EXPECT_TRUE(NewTimerEntry(e, ticks));
  // The kind and target are filled in before the entry is linked, since from then on a tick may
  // process it.
  e->kind = AlarmFlag;
  e->flag = &flags[flag];
  InsertTimerEntry(e, ticks, true);
  return e;
}

TEST(Timer, DeltaListKeepsDueTimesAndInsertionOrder) {
  kt::Run([] {
    InitKernel();
    TimerEntry* ten = Insert(10, 0);
    TimerEntry* five = Insert(5, 1);
    TimerEntry* seven = Insert(7, 2);
    // After 10 and 5 the counts are 5, 5. Inserting 7 leaves 7 - 5 = 2 for itself and cuts the
    // entry for 10 to 5 - 2 = 3.
    EXPECT_EQ(Counts(), (std::vector<std::int32_t>{5, 2, 3}));
    TimerEntry* sevenAgain = Insert(7, 3);
    // An equal due time goes behind the existing entry with a distance of 0, which keeps insertion
    // order.
    EXPECT_EQ(Counts(), (std::vector<std::int32_t>{5, 2, 0, 3}));
    EXPECT_EQ(seven->next, sevenAgain);
    EXPECT_EQ(five->next, seven);
    EXPECT_EQ(sevenAgain->next, ten);
    Insert(20, 4);  // at the end: no other count changes
    EXPECT_EQ(Counts(), (std::vector<std::int32_t>{5, 2, 0, 3, 10}));
    EXPECT_FALSE(KernelFlags.kernelBusy);
    // Seven ticks use up 5 + 2 + 0, so three flags are set, while the entry for 10 still has its 3
    // to go.
    kt::Ticks(7);
    EXPECT_EQ(std::vector<int>(flags, flags + 5), (std::vector<int>{0, 1, 1, 1, 0}));
    EXPECT_EQ(Counts(), (std::vector<std::int32_t>{3, 10}));
  });
}

TEST(Timer, RefusedEntries) {
  kt::Run([] {
    InitKernel();
    TimerEntry* e = nullptr;
    EXPECT_FALSE(NewTimerEntry(e, 0));
    EXPECT_FALSE(SetAlarm(nullptr, 5, 0, true));
    EXPECT_FALSE(SetFlagAlarm(&flags[0], -1));  // would never come due
    EXPECT_FALSE(KernelFlags.kernelBusy);
    EXPECT_EQ(TimerList, nullptr);
  });
}

TEST(Timer, KilledSleepersEntryIsSkippedAndFreed) {
  kt::Run([] {
    InitKernel();
    std::int32_t freeBefore = rt::HeapTotalFree();
    TaskNo sleeper = CreateTask([](TaskParam) { Sleep(3); trace.Add('!'); }, 0, 6, 500);
    Reschedule();
    KillTask(sleeper);
    // The same number, a new task: the old entry must not wake it.
    TaskNo successor = CreateTask([](TaskParam) { Sleep(10); trace.Add('S'); }, 0, 6, 500);
    EXPECT_EQ(successor, sleeper);
    Reschedule();
    kt::Ticks(3);
    EXPECT_EQ(GetTaskState(successor), Sleeping);
    // The killed task's entry came due at tick 3 and was dropped without waking the successor,
    // whose own entry has 10 - 3 = 7 left.
    EXPECT_EQ(Counts(), (std::vector<std::int32_t>{7}));
    kt::Ticks(7);
    Reschedule();
    EXPECT_EQ(trace.str(), "S");
    EXPECT_EQ(rt::HeapTotalFree(), freeBefore);
  });
}

TEST(Timer, DueEntryWhileExclusiveActsAtOnceButIsFreedLater) {
  kt::Run([] {
    InitKernel();
    std::int32_t freeBefore = rt::HeapTotalFree();
    BeginExclusive();
    SetFlagAlarm(&flags[0], 1);
    kt::Tick();
    EXPECT_EQ(flags[0], 1);
    // The alarm has acted, but while the exclusive flag is set its entry is parked on the defer
    // list instead of being freed.
    EXPECT_NE(TimerDeferList, nullptr);
    EndExclusive();
    SetFlagAlarm(&flags[1], 1);
    // With the exclusive flag off, processing this tick leaves the defer list empty, and the heap
    // total shows that both entries were freed.
    kt::Tick();
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(TimerDeferList, nullptr);
    EXPECT_EQ(rt::HeapTotalFree(), freeBefore);
  });
}

TEST(Timer, ExhaustedHeapMakesSleepReturnAtOnce) {
  kt::Run([] {
    InitKernel();
    static kt::HeapHog hog;
    hog.Fill();
    std::uint64_t ticksBefore = pc::TimerTicksRaised();
    // Without memory for an entry nothing could wake the sleeper, so Sleep must return with the
    // task still running and no tick passed.
    Sleep(100);
    EXPECT_EQ(pc::TimerTicksRaised(), ticksBefore);
    EXPECT_EQ(CurrentTask->state, Running);
    EXPECT_FALSE(KernelFlags.kernelBusy);
    hog.Free();
  });
}

}  // namespace
