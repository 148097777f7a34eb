// Byte-change watches: wake-up timing, the table's limits and compaction, and the
// immediate preemption of a woken task that outranks the running one.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/internal.h"
#include "tests/kernel/kernel_machine.h"

using namespace kernel;

namespace {

kt::Trace trace;
volatile std::uint8_t bytes[MaxEventSlots + 1];
bool result[MaxEventSlots + 1];

void WatchesItsByte(TaskParam i) {
  result[i] = EventWait(&bytes[i]);
  trace.Add(char('a' + i));
}

std::vector<TaskNo> SlotTasks() {
  std::vector<TaskNo> tasks;
  for (int i = 1; i <= MaxEventSlots; ++i) tasks.push_back(EventSlots[i].task);
  return tasks;
}

TEST(Event, ChangeIsSeenAtTheFirstProcessedTickAfterIt) {
  kt::Run([] {
    InitKernel();
    TaskNo w = CreateTask(WatchesItsByte, 1, 6, 500);
    Reschedule();
    kt::Ticks(5);
    EXPECT_EQ(GetTaskState(w), Waiting);
    bytes[1] = 7;
    EXPECT_EQ(GetTaskState(w), Waiting);
    kt::Tick();  // woken and, outranking main, run at once
    EXPECT_EQ(trace.str(), "b");
    EXPECT_TRUE(result[1]);
    EXPECT_EQ(EventSlotCount, 0);
  });
}

TEST(Event, TwentyWatchesAtOnceAndTheTwentyFirstIsRefused) {
  kt::Run([] {
    InitKernel();
    for (TaskParam i = 1; i <= MaxEventSlots; ++i) CreateTask(WatchesItsByte, i, 6, 200);
    Reschedule();
    EXPECT_EQ(EventSlotCount, MaxEventSlots);
    volatile std::uint8_t extra = 0;
    EXPECT_FALSE(EventWait(&extra));
    EXPECT_FALSE(EventWait(nullptr));
    EXPECT_EQ(CurrentTask->state, Running);
    EXPECT_FALSE(KernelFlags.kernelBusy);
  });
}

TEST(Event, ThreeChangesInOneTickReleaseAll) {
  kt::Run([] {
    InitKernel();
    for (TaskParam i = 1; i <= 3; ++i) CreateTask(WatchesItsByte, i, 6, 500);
    Reschedule();
    for (int i = 1; i <= 3; ++i) bytes[i] = 1;
    kt::Tick();
    Reschedule();
    EXPECT_EQ(EventSlotCount, 0);
    EXPECT_EQ(SlotTasks(), std::vector<TaskNo>(MaxEventSlots, 0));
    EXPECT_EQ(trace.str().size(), 3u);
  });
}

TEST(Event, RemovingTheMiddleSlotMovesTheRestDown) {
  kt::Run([] {
    InitKernel();
    TaskNo first = CreateTask(WatchesItsByte, 1, 6, 500);
    CreateTask(WatchesItsByte, 2, 6, 500);
    TaskNo third = CreateTask(WatchesItsByte, 3, 6, 500);
    Reschedule();
    bytes[2] = 1;
    kt::Tick();
    EXPECT_EQ(EventSlotCount, 2);
    EXPECT_EQ(EventSlots[1].task, first);
    EXPECT_EQ(EventSlots[2].task, third);
    EXPECT_EQ(EventSlots[2].location, &bytes[3]);
    EXPECT_EQ(EventSlots[3].task, 0);
  });
}

TEST(Event, ChangeUndoneBetweenTicksGoesUnseen) {
  kt::Run([] {
    InitKernel();
    TaskNo w = CreateTask(WatchesItsByte, 1, 6, 500);
    Reschedule();
    bytes[1] = 9;
    bytes[1] = 0;
    kt::Ticks(3);
    EXPECT_EQ(GetTaskState(w), Waiting);
    EXPECT_EQ(EventSlotCount, 1);
  });
}

void SleepsOneTick(TaskParam) {
  Sleep(1);
  trace.Add('Y');
}

// Y's sleep and W's watch end at the same tick; W goes ahead of Y and both run at that
// tick although the main task's slice is not used up.
TEST(Event, WokenTaskRunsFirstOnItsLevelAndPreemptsAtOnce) {
  kt::Run([] {
    InitKernel();
    CreateTask(SleepsOneTick, 0, 9, 500);
    CreateTask(WatchesItsByte, 4, 9, 500);
    Reschedule();
    Reschedule();  // main alone on its level: admitted afresh with its whole slice
    ASSERT_LT(CurrentTask->sliceCounter, std::int16_t(Slice));
    bytes[4] = 1;
    kt::Tick();
    trace.Add('m');
    EXPECT_EQ(trace.str(), "eYm");
  });
}

// A woken task of the running task's own priority goes to the head of its list but does
// not preempt: the running task keeps the rest of its slice.
TEST(Event, WokenTaskOfEqualPriorityWaitsForTheEndOfTheSlice) {
  kt::Run([] {
    InitKernel();
    CreateTask(WatchesItsByte, 5, Pri_User, 500);
    Reschedule();  // the watcher runs and waits
    Reschedule();  // main alone on its level: admitted afresh with its whole slice
    ASSERT_LT(CurrentTask->sliceCounter + 1, std::int16_t(Slice));
    bytes[5] = 1;
    kt::Tick();
    trace.Add('m');
    kt::Ticks(Slice);
    EXPECT_EQ(trace.str(), "mf");
  });
}

Semaphore gate = nullptr;

TEST(Event, WatchOfAKilledTaskNeverMovesItsSuccessor) {
  kt::Run([] {
    InitKernel();
    CreateSem(gate);
    SemClear(gate);
    TaskNo w = CreateTask(WatchesItsByte, 1, 6, 500);
    Reschedule();
    KillTask(w);
    TaskNo successor = CreateTask([](TaskParam) { SemWait(gate); trace.Add('S'); }, 0, 6, 500);
    ASSERT_EQ(successor, w);
    Reschedule();
    bytes[1] = 1;
    kt::Tick();
    EXPECT_EQ(EventSlotCount, 0);  // released, waking nothing
    EXPECT_EQ(GetTaskState(successor), Waiting);
    EXPECT_EQ(TaskTable[successor].owningList, &gate->waiters);
    SemSignal(gate);
    Reschedule();
    EXPECT_EQ(trace.str(), "S");
  });
}

}  // namespace
