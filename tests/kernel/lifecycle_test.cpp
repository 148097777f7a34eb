// Task creation and ending, priorities, slices, exclusivity and the stack check.
#include <gtest/gtest.h>

#include "kernel/audit.h"
#include "kernel/internal.h"
#include "port/machine/stack.h"
#include "virtualpc/devices/speaker.h"
#include "port/runtime/heap.h"
#include "tests/kernel/kernel_machine.h"

using namespace kernel;

namespace {

void Forever(TaskParam) {
  for (;;) Reschedule();
}
void Returns(TaskParam) {}

TEST(Lifecycle, FirstTaskIsThreeAndStackSizesBelow52AreRefused) {
  kt::Run([] {
    InitKernel();
    EXPECT_EQ(MainTask, 2);
    EXPECT_EQ(GetTaskState(1), Ready);
    EXPECT_EQ(GetTaskState(2), Running);
    struct Case {
      std::uint16_t stack;
      TaskNo expected;
    };
    for (Case c : {Case{1, -1}, Case{51, -1}, Case{0, -1}, Case{52, 3}}) {
      EXPECT_EQ(CreateTask(Forever, 0, 5, c.stack), c.expected) << "stack " << c.stack;
    }
  });
}

TEST(Lifecycle, TooLittleHeapGivesMinusOneAndChangesNothing) {
  kt::Run([] {
    InitKernel();
    std::int32_t spare = rt::HeapLargestFree() - StackBlockBytes(52) + 1;
    void* filler = rt::HeapAllocate(std::size_t(spare));
    EXPECT_EQ(CreateTask(Forever, 0, 5, 52), -1);
    EXPECT_EQ(GetTaskState(3), Available);
    rt::HeapRelease(filler, std::size_t(spare));
    EXPECT_EQ(CreateTask(Forever, 0, 5, 52), 3);
  });
}

TEST(Lifecycle, FullTableGivesMinusTwo) {
  kt::Run([] {
    InitKernel();
    for (TaskNo n = 3; n <= MaxTasks; ++n) ASSERT_EQ(CreateTask(Forever, 0, 5, 100), n);
    EXPECT_EQ(CreateTask(Forever, 0, 5, 100), -2);
  });
}

TEST(Lifecycle, FreedSlotIsReusedLowestFirst) {
  kt::Run([] {
    InitKernel();
    for (TaskNo n = 3; n <= 5; ++n) CreateTask(Forever, 0, 5, 100);
    KillTask(4);
    EXPECT_EQ(GetTaskState(4), Available);
    EXPECT_EQ(CreateTask(Forever, 0, 5, 100), 4);
    // A task that returns from its procedure frees its number too.
    TaskNo t = CreateTask(Returns, 0, 6, 100);
    EXPECT_EQ(t, 6);
    Reschedule();
    EXPECT_EQ(GetTaskState(t), Available);
    EXPECT_EQ(CreateTask(Forever, 0, 5, 100), 6);
  });
}

TEST(Lifecycle, EndedTasksGiveTheirStacksBack) {
  kt::Run([] {
    InitKernel();
    std::int32_t before = rt::HeapTotalFree();
    TaskNo killed = CreateTask(Forever, 0, 5, 2000);
    TaskNo returned = CreateTask(Returns, 0, 6, 2000);
    Reschedule();
    KillTask(killed);
    EXPECT_EQ(GetTaskState(returned), Available);
    EXPECT_EQ(rt::HeapTotalFree(), before);
    EXPECT_TRUE(rt::HeapConsistent());
  });
}

bool killedSelfReturned = false;
void KillsItself(TaskParam) {
  KillTask(CurrentTask->number);
  killedSelfReturned = true;
}

TEST(Lifecycle, KillingOneselfNeverReturns) {
  kt::Run([] {
    InitKernel();
    TaskNo t = CreateTask(KillsItself, 0, 6, 500);
    Reschedule();
    EXPECT_EQ(GetTaskState(t), Available);
    EXPECT_FALSE(killedSelfReturned);
  });
}

TEST(Lifecycle, NumbersOutsideTheTableNameNoTask) {
  kt::Run([] {
    InitKernel();
    for (TaskNo n : {TaskNo(0), TaskNo(-3), TaskNo(51), TaskNo(300)}) {
      EXPECT_EQ(GetTaskState(n), Crashed) << n;
      KillTask(n);
      SetPriority(n, 9);
    }
    EXPECT_EQ(GetTaskState(1), Ready);
    EXPECT_EQ(GetTaskState(2), Running);
  });
}

// A priority outside 1..9 would index past the ready lists (or put the task on a list
// the dispatcher never looks at), and a task without a procedure would start at address 0:
// such requests are refused and change nothing.
TEST(Lifecycle, OutOfRangePriorityOrMissingProcedureIsRefused) {
  kt::Run([] {
    InitKernel();
    struct Case {
      TaskProc procedure;
      Priority priority;
    };
    for (Case c : {Case{Forever, 0}, Case{Forever, 10}, Case{Forever, 255}, Case{nullptr, 5}}) {
      EXPECT_EQ(CreateTask(c.procedure, 0, c.priority, 500), CreateBadArgument)
          << "priority " << int(c.priority);
      EXPECT_EQ(GetTaskState(3), Available);
    }
    for (Priority p = 0; p <= MaxPriority; ++p) {
      EXPECT_EQ(ReadyList[p].first == nullptr, p != Pri_Nice && p != Pri_User) << int(p);
    }
    TaskNo t = CreateTask(Forever, 0, 4, 500);
    for (Priority p : {Priority(0), Priority(10), Priority(200)}) {
      SetPriority(t, p);
      EXPECT_EQ(TaskTable[t].priority, 4);
      EXPECT_EQ(ReadyList[4].first, &TaskTable[t]);
    }
    SetMyPriority(12);
    EXPECT_EQ(MyPriority(), Pri_User);
  });
}

Semaphore gate = nullptr;
void WaitsOnGate(TaskParam) { SemWait(gate); }

TEST(Lifecycle, SetPriorityMovesReadyTasksAndOnlyRelabelsWaitingOnes) {
  kt::Run([] {
    InitKernel();
    CreateSem(gate);
    SemClear(gate);
    TaskNo ready = CreateTask(Forever, 0, 3, 500);
    SetPriority(ready, 4);
    EXPECT_EQ(ReadyList[4].first, &TaskTable[ready]);
    EXPECT_EQ(ReadyList[3].first, nullptr);
    TaskNo waiting = CreateTask(WaitsOnGate, 0, 6, 500);
    Reschedule();
    ASSERT_EQ(GetTaskState(waiting), Waiting);
    SetPriority(waiting, 7);
    EXPECT_EQ(TaskTable[waiting].owningList, &gate->waiters);
    SemSignal(gate);
    EXPECT_EQ(ReadyList[7].first, &TaskTable[waiting]);
    SetMyPriority(6);
    EXPECT_EQ(MyPriority(), 6);
    EXPECT_EQ(ReadyList[6].last, CurrentTask);
  });
}

TEST(Lifecycle, SliceSettingsAndExclusiveNesting) {
  kt::Run([] {
    InitKernel();
    SetSlice(0, 0);
    EXPECT_EQ(Slice, 2);
    EXPECT_EQ(SliceLimit, 10);
    SetSlice(1, 0);
    EXPECT_EQ(Slice, 1);
    EXPECT_EQ(SliceLimit, 10);
    SetSlice(0, 4);
    EXPECT_EQ(SliceLimit, 4);
    EXPECT_FALSE(BeginExclusive());
    EXPECT_TRUE(BeginExclusive());
    EXPECT_FALSE(KernelFlags.kernelBusy);
    EndExclusive();
    EXPECT_FALSE(KernelFlags.exclusive);
  });
}

// The check is made on the block of the declared size: 20 bytes above its bottom is the
// lowest position that passes, and the byte below where the stack starts the highest.
TEST(StackCheck, BoundariesOnTheRealBlock) {
  kt::Run([] {
    InitKernel();
    TaskNo t = CreateTask(Forever, 0, 5, 52);
    const TaskRec& task = TaskTable[t];
    std::uint8_t* bottom = task.stackBlock;
    auto* top = static_cast<std::uint8_t*>(TaskStackTop(task));
    EXPECT_EQ(task.stackBytes, pc::StackCountedBytes(52));
    EXPECT_GE(top, bottom + task.stackBytes);
    struct Case {
      std::uint8_t* pos;
      bool overrun;
    };
    for (Case c : {Case{bottom + 19, true}, Case{bottom + 20, false}, Case{top - 1, false},
                   Case{top, true}, Case{bottom - 0x20000, false}}) {
      EXPECT_EQ(StackOverrun(task, c.pos), c.overrun) << (c.pos - bottom);
    }
  });
}

void TramplesItsGuard(TaskParam) {
  // As a stack that ran past the bottom of its block would.
  std::uint8_t* guardTop = CurrentTask->stackBlock - pc::StackReserve();
  for (std::size_t i = 1; i <= pc::StackGuardSize; ++i) guardTop[-std::ptrdiff_t(i)] ^= 0xA5;
  Reschedule();
}

void YieldsForever(TaskParam) {
  for (;;) Reschedule();
}

// A tick that came up while interrupts were off is taken as soon as a task resumes with its
// own on: here the new task's very first resume, which starts below the task's counted
// block. The switch decision that tick makes checks the task's stack where the task is, so
// the task is not taken for an overrun.
TEST(StackCheck, APendingTickTakenAsANewTaskFirstResumesChecksTheTasksOwnStack) {
  kt::Boot boot;
  boot.transcript = ::testing::TempDir() + "pendingtick.txt";
  kt::Run(
      [] {
        InitKernel();
        SetSlice(1, 0);  // the tick taken by the new task decides a switch
        TaskNo t = CreateTask(YieldsForever, 0, Pri_User, 500);
        {
          pc::InterruptsOff cli;
          kt::Tick();    // pending
          Reschedule();  // to the new task, whose first resume takes the tick
        }
        EXPECT_EQ(GetTaskState(t), Ready);
        EXPECT_GT(TaskTable[t].cpuTicks, 0u) << "the tick was not charged to the new task";
        EXPECT_TRUE(AuditKernel());
        KillTask(t);
      },
      boot);
  EXPECT_EQ(kt::ReadFile(boot.transcript).find("Stack-Overflow!"), std::string::npos);
}

TEST(StackCheck, OverrunTaskIsCancelledWithAMessage) {
  kt::Boot boot;
  boot.transcript = ::testing::TempDir() + "overrun.txt";
  kt::Run(
      [] {
        InitKernel();
        std::uint64_t tones = pc::SpeakerTonesStarted();
        TaskNo t = CreateTask(TramplesItsGuard, 0, 6, 500);
        Reschedule();
        EXPECT_EQ(GetTaskState(t), Crashed);
        EXPECT_EQ(TaskTable[t].owningList, nullptr);
        EXPECT_GT(pc::SpeakerTonesStarted(), tones);
        KillTask(t);
        EXPECT_EQ(GetTaskState(t), Available);
      },
      boot);
  EXPECT_NE(kt::ReadFile(boot.transcript).find("Stack-Overflow!  Task: 3 - Task cancelled!\n"),
            std::string::npos);
}

}  // namespace
