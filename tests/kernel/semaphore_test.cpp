// Counting semaphores: passing, blocking, wake order, set, clear-wait and removal.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "port/runtime/heap.h"
#include "tests/kernel/kernel_machine.h"

using namespace kernel;

namespace {

// Drives one semaphore from the main task, which signals, sets, clears or removes it while created
// tasks wait on it. A created task runs when the main task calls Reschedule, and it adds its mark
// only after its wait has returned, so the trace gives the order in which waits were passed. Task
// states and SemValue show the rest: who is still blocked and which signals were stored in the
// count.
Semaphore sem = nullptr;
kt::Trace trace;

template <char Mark>
void WaitsThenMarks(TaskParam) {
  SemWait(sem);
  trace.Add(Mark);
}

TEST(Semaphore, NewSemaphoreLetsExactlyOneWaitPass) {
  kt::Run([] {
    InitKernel();
    ASSERT_EQ(CreateSem(sem), SemOK);
    EXPECT_EQ(SemValue(sem), 1);
    TaskNo t = CreateTask([](TaskParam) {
      SemWait(sem);
      trace.Add('1');
      // The first wait took the count from 1 to 0, so this one blocks and '2' is never added.
      SemWait(sem);
      trace.Add('2');
    }, 0, 6, 500);
    Reschedule();
    EXPECT_EQ(trace.str(), "1");
    EXPECT_EQ(GetTaskState(t), Waiting);
    EXPECT_TRUE(SemWaiting(sem));
  });
}

TEST(Semaphore, SignalRaisesCountOrWakesOldestWaiter) {
  kt::Run([] {
    InitKernel();
    CreateSem(sem);
    SemSignal(sem);
    EXPECT_EQ(SemValue(sem), 2);
    // The count must be 0 here, or the first tasks would pass instead of queueing.
    SemClear(sem);
    TaskNo a = CreateTask(WaitsThenMarks<'A'>, 0, 6, 500);
    TaskNo b = CreateTask(WaitsThenMarks<'B'>, 0, 6, 500);
    TaskNo c = CreateTask(WaitsThenMarks<'C'>, 0, 6, 500);
    Reschedule();
    for (TaskNo t : {a, b, c}) EXPECT_EQ(GetTaskState(t), Waiting);
    // Each signal wakes one waiter and is used up by it, so the count stays 0 after three signals;
    // only a signal without a waiter raises it, as from 1 to 2 above.
    for (int i = 0; i < 3; ++i) SemSignal(sem);
    EXPECT_EQ(SemValue(sem), 0);
    EXPECT_EQ(GetTaskState(c), Ready);
    Reschedule();
    EXPECT_EQ(trace.str(), "ABC");
  });
}

TEST(Semaphore, WokenHigherPriorityTaskWaitsForTheNextDecision) {
  kt::Run([] {
    InitKernel();
    CreateSem(sem);
    SemClear(sem);
    CreateTask(WaitsThenMarks<'H'>, 0, 9, 500);
    Reschedule();
    // The signal only makes the waiter ready and does not switch, even to a higher priority, so
    // 'm' comes before 'H'.
    SemSignal(sem);
    trace.Add('m');  // the signaller goes on
    Reschedule();
    EXPECT_EQ(trace.str(), "mH");
  });
}

TEST(Semaphore, SetWakesNobody) {
  kt::Run([] {
    InitKernel();
    CreateSem(sem);
    SemClear(sem);
    TaskNo a = CreateTask(WaitsThenMarks<'A'>, 0, 6, 500);
    TaskNo b = CreateTask(WaitsThenMarks<'B'>, 0, 6, 500);
    Reschedule();
    // Setting the count leaves A and B blocked although it is now 5. C arrives later, passes at
    // once and takes it to 4.
    SemSet(sem, 5);
    CreateTask(WaitsThenMarks<'C'>, 0, 6, 500);
    Reschedule();
    EXPECT_EQ(trace.str(), "C");
    EXPECT_EQ(SemValue(sem), 4);
    EXPECT_EQ(GetTaskState(a), Waiting);
    EXPECT_EQ(GetTaskState(b), Waiting);
  });
}

TEST(Semaphore, ClearWaitForgetsEarlierSignals) {
  kt::Run([] {
    InitKernel();
    CreateSem(sem);
    SemSet(sem, 3);
    TaskNo t = CreateTask([](TaskParam) {
      // Drops the stored count of 3 to 0 before waiting, so only a signal given from now on can
      // wake the task.
      SemClearWait(sem);
      trace.Add('W');
    }, 0, 6, 500);
    Reschedule();
    EXPECT_EQ(GetTaskState(t), Waiting);
    EXPECT_EQ(SemValue(sem), 0);
    SemSignal(sem);
    Reschedule();
    EXPECT_EQ(trace.str(), "W");
  });
}

TEST(Semaphore, RemoveRefusesWhileWaitersRemoveKillEndsThem) {
  kt::Run([] {
    InitKernel();
    CreateSem(sem);
    SemClear(sem);
    TaskNo t = CreateTask(WaitsThenMarks<'A'>, 0, 6, 500);
    Reschedule();
    Semaphore handle = sem;
    // A refused removal must leave the handle intact, since the semaphore is still in use; a
    // successful one sets it to nil.
    EXPECT_EQ(RemoveSem(sem), SemHasWaiters);
    EXPECT_EQ(sem, handle);
    EXPECT_EQ(RemoveSemKill(sem), SemOK);
    EXPECT_EQ(sem, nullptr);
    EXPECT_EQ(GetTaskState(t), Available);
    EXPECT_FALSE(KernelFlags.exclusive);
  });
}

TEST(Semaphore, RemoveSemKillKeepsAnExclusiveFlagAlreadySet) {
  kt::Run([] {
    InitKernel();
    CreateSem(sem);
    BeginExclusive();
    // The removal must put the exclusive flag back as it found it: false in the test above, true
    // here. Clearing it regardless would end the caller's exclusive section early.
    EXPECT_EQ(RemoveSemKill(sem), SemOK);
    EXPECT_TRUE(KernelFlags.exclusive);
    EndExclusive();
  });
}

TEST(Semaphore, CountWrapsFrom65535ToZero) {
  kt::Run([] {
    InitKernel();
    CreateSem(sem);
    SemSet(sem, 65535);
    SemSignal(sem);
    EXPECT_EQ(SemValue(sem), 0);
  });
}

TEST(Semaphore, NilHandleIsHarmless) {
  kt::Run([] {
    InitKernel();
    Semaphore none = nullptr;
    SemSignal(none);
    SemWait(none);
    SemClearWait(none);
    SemSet(none, 4);
    SemClear(none);
    EXPECT_FALSE(SemWaiting(none));
    EXPECT_EQ(SemValue(none), 0);
    EXPECT_EQ(RemoveSem(none), SemNoSem);
    EXPECT_EQ(RemoveSemKill(none), SemNoSem);
    EXPECT_FALSE(KernelFlags.kernelBusy);
    // Had either wait on the nil handle blocked, the main task would not have come through as the
    // running task.
    EXPECT_EQ(CurrentTask->state, Running);
  });
}

TEST(Semaphore, NoMemoryLeavesHandleNil) {
  kt::Run([] {
    InitKernel();
    static kt::HeapHog hog;
    hog.Fill();
    sem = reinterpret_cast<Semaphore>(&trace);
    EXPECT_EQ(CreateSem(sem), SemNoMemory);
    EXPECT_EQ(sem, nullptr);
    hog.Free();
    EXPECT_EQ(CreateSem(sem), SemOK);
  });
}

}  // namespace
