// Time slices, switch rules and the idle task, tick by tick on deterministic ticks.
#include <gtest/gtest.h>

#include "kernel/internal.h"
#include "virtualpc/devices/pic.h"
#include "virtualpc/devices/ports.h"
#include "tests/kernel/kernel_machine.h"

using namespace kernel;

namespace {

kt::Trace trace;
TaskNo taskA = 0, taskB = 0;

// Ends after n ticks of its own, marking each.
template <char Mark, int N>
void Ticker(TaskParam) {
  kt::MarkTicks(trace, Mark, N);
}

TEST(Dispatcher, EqualTasksAlternateEverySlice) {
  kt::Run([] {
    InitKernel();
    CreateTask(Ticker<'A', 6>, 0, 6, 1000);
    CreateTask(Ticker<'B', 6>, 0, 6, 1000);
    Reschedule();
    EXPECT_EQ(trace.str(), "AABBAABBAABB");
  });
}

void ReschedulesFirst(TaskParam) {
  Reschedule();
  kt::MarkTicks(trace, 'A', 5);
}

TEST(Dispatcher, RescheduleRightAfterAdmissionEarnsOneTickOfCredit) {
  kt::Run([] {
    InitKernel();
    CreateTask(ReschedulesFirst, 0, 6, 1000);
    CreateTask(Ticker<'B', 4>, 0, 6, 1000);
    Reschedule();
    EXPECT_EQ(trace.str(), "BBAAABBAA");
  });
}

// Runs 32 ticks of which 31 find DOS busy, so the timer cannot take the processor away.
void OverrunsWhileDosBusy(TaskParam) {
  pc::PokeByte(InDosPtr, 1);
  kt::MarkTicks(trace, 'A', 31);
  pc::PokeByte(InDosPtr, 0);
  kt::MarkTicks(trace, 'A', 1);
  kt::MarkTicks(trace, 'A', 2);
}

std::int16_t counterAtSlice[8];
int slices = 0;

// Notes task A's counter whenever it starts a slice of its own.
void WatchesA(TaskParam) {
  for (int i = 0; i < 10; ++i) {
    if (i % 2 == 0 && slices < 8) counterAtSlice[slices++] = TaskTable[taskA].sliceCounter;
    trace.Add('B');
    kt::Tick();
  }
}

TEST(Dispatcher, OverrunIsCutToSliceLimitAndPaidBackBySkipping) {
  kt::Run([] {
    InitKernel();
    taskA = CreateTask(OverrunsWhileDosBusy, 0, 6, 1000);
    taskB = CreateTask(WatchesA, 0, 6, 1000);
    Reschedule();
    EXPECT_EQ(trace.str(), std::string(32, 'A') + std::string(10, 'B') + "AA");
    ASSERT_EQ(slices, 5);
    EXPECT_EQ(std::vector<std::int16_t>(counterAtSlice, counterAtSlice + 5),
              (std::vector<std::int16_t>{10, 8, 6, 4, 2}));
  });
}

std::int16_t counterAfterOverrun = -99;

void OverrunsAlone(TaskParam) {
  pc::PokeByte(InDosPtr, 1);
  kt::Ticks(31);
  pc::PokeByte(InDosPtr, 0);
  kt::Tick();
  counterAfterOverrun = CurrentTask->sliceCounter;
}

TEST(Dispatcher, OverrunAloneOnItsLevelIsReadmittedAtOnceAtZero) {
  kt::Run([] {
    InitKernel();
    taskA = CreateTask(OverrunsAlone, 0, 6, 1000);
    Reschedule();
    EXPECT_EQ(counterAfterOverrun, 0);
  });
}

// Gives the processor away right after each admission, twenty times: each admission
// costs a slice and each voluntary switch counts one tick, so without a floor the task
// would build up twenty ticks of credit. The credit is bounded by SliceLimit.
void HoardsCredit(TaskParam) {
  for (int i = 0; i < 20; ++i) Reschedule();
  counterAfterOverrun = CurrentTask->sliceCounter;
  kt::MarkTicks(trace, 'A', 16);
}

TEST(Dispatcher, CreditFromGivingUpTheProcessorIsBoundedBySliceLimit) {
  kt::Run([] {
    InitKernel();
    CreateTask(HoardsCredit, 0, 6, 1000);
    CreateTask(Ticker<'B', 60>, 0, 6, 1000);
    Reschedule();
    EXPECT_EQ(counterAfterOverrun, -std::int16_t(SliceLimit));
    // While A gives its turns away B runs two ticks each time; then A's first turn is its
    // slice plus the bounded credit.
    EXPECT_EQ(trace.str(), std::string(40, 'B') + std::string(12, 'A') + "BBAABBAA" + std::string(16, 'B'));
  });
}

void CreatesNewcomer(TaskParam) {
  trace.Add('A');
  CreateTask(Ticker<'B', 2>, 0, 6, 1000);
  kt::Tick();
  kt::MarkTicks(trace, 'A', 5);
}

TEST(Dispatcher, NewcomerQueuesBehindTheRunningTask) {
  kt::Run([] {
    InitKernel();
    CreateTask(CreatesNewcomer, 0, 6, 1000);
    Reschedule();
    EXPECT_EQ(trace.str(), "AAAABBAA");
  });
}

TaskState sleeperWhileExclusive = Available;

void SleepsTwo(TaskParam) {
  Sleep(2);
  trace.Add('C');
}

void HoldsExclusive(TaskParam) {
  BeginExclusive();
  kt::MarkTicks(trace, 'A', 4);
  sleeperWhileExclusive = GetTaskState(taskB);
  EndExclusive();
  kt::MarkTicks(trace, 'A', 2);
}

TEST(Dispatcher, ExclusiveTaskKeepsProcessorWhileTimerServicesGoOn) {
  kt::Run([] {
    InitKernel();
    taskB = CreateTask(SleepsTwo, 0, 7, 1000);
    taskA = CreateTask(HoldsExclusive, 0, 6, 1000);
    Reschedule();
    EXPECT_EQ(sleeperWhileExclusive, Ready);  // woke during the exclusive stretch
    EXPECT_EQ(trace.str(), "AAAAACA");          // switched at the first tick after it
  });
}

TEST(Dispatcher, TicksWhileKernelBusyAreNotCounted) {
  kt::Run([] {
    InitKernel();
    taskB = CreateTask(SleepsTwo, 0, 7, 1000);
    Reschedule();  // the sleeper starts its two ticks
    std::uint32_t cpuBefore = CurrentTask->cpuTicks;
    EnterKernel();
    kt::Ticks(3);
    LeaveKernel();
    EXPECT_EQ(GetTaskState(taskB), Sleeping);
    EXPECT_EQ(CurrentTask->cpuTicks, cpuBefore);
    kt::Tick();
    EXPECT_EQ(GetTaskState(taskB), Sleeping);
    kt::Tick();
    EXPECT_NE(GetTaskState(taskB), Sleeping);
  });
}

// Gives the processor away in a loop, with each of its ticks arriving while the kernel is
// busy, as a steady timer can make them arrive at every turn of such a loop.
int turns = 0;

void YieldsWithEveryTickWhileBusy(TaskParam) {
  for (turns = 1; turns <= 20; ++turns) {
    EnterKernel();
    kt::Tick();
    Reschedule();
  }
}

TEST(Dispatcher, TicksThatMeetAYieldLoopStillWakeSleepers) {
  kt::Run([] {
    InitKernel();
    CreateTask(YieldsWithEveryTickWhileBusy, 0, 4, 1000);
    Sleep(3);
    // Each busy tick is made up once, by the voluntary switch that follows it: the third
    // wakes the sleeper, which takes the processor at the next switch.
    EXPECT_EQ(turns, 4);
  });
}

TEST(Dispatcher, WithoutPreemptionTasksChangeOnlyByReschedule) {
  kt::Run([] {
    InitKernel();
    PreemptionEnabled = false;
    CreateTask(Ticker<'A', 5>, 0, 6, 1000);
    CreateTask(Ticker<'B', 3>, 0, 6, 1000);
    Reschedule();
    EXPECT_EQ(trace.str(), "AAAAABBB");
    // With every task asleep the idle task hands the processor back by itself.
    Sleep(3);
    EXPECT_EQ(CurrentTask->number, MainTask);
  });
}

volatile std::uint8_t inhibit = 0;

TEST(Dispatcher, SwitchRulesRefuseTimerSwitches) {
  kt::Run([] {
    InitKernel();
    EXPECT_TRUE(SwitchAllowed());
    SwitchInhibit = &inhibit;
    inhibit = 1;
    EXPECT_FALSE(SwitchAllowed());
    inhibit = 0;
    pc::PokeByte(InDosPtr, 1);
    EXPECT_FALSE(SwitchAllowed());
    DosIdle = true;
    EXPECT_TRUE(SwitchAllowed());  // the DOS task's idle window overrides DOS busy
    DosIdle = false;
    pc::PokeByte(InDosPtr, 0);
    KernelFlags.biosBusy = BusyDisk;
    EXPECT_FALSE(SwitchAllowed());
    KernelFlags.biosBusy = 0;
    PreemptionEnabled = false;
    EXPECT_FALSE(SwitchAllowed());
    DosIdle = true;
    EXPECT_TRUE(SwitchAllowed());
    DosIdle = false;
    PreemptionEnabled = true;
    EXPECT_TRUE(SwitchAllowed());
  });
}

// DOS 3.30 keeps its critical-error byte apart from the busy byte, so the two rules can be
// told apart: a pending critical error alone refuses the timer's switches.
TEST(Dispatcher, PendingCriticalErrorHoldsTheRunningTask) {
  kt::Boot boot;
  boot.dosVersion = 0x031E;
  kt::Run(
      [] {
        InitKernel();
        ASSERT_NE(CritErrPtr, InDosPtr);
        CreateTask(Ticker<'B', 2>, 0, 5, 1000);
        pc::PokeByte(CritErrPtr, 1);
        kt::MarkTicks(trace, 'A', 5);
        pc::PokeByte(CritErrPtr, 0);
        kt::MarkTicks(trace, 'A', 1);
        trace.Add('A');
        EXPECT_EQ(trace.str(), "AAAAAABBA");
      },
      boot);
}

constexpr int OtherIrq = 5;
constexpr pc::Byte OtherVector = 0x08 + OtherIrq;
bool allowedInService = true, allowedAfterEoi = false;

// A device's handler: until its end of interrupt the controller shows it in service, and
// a timer switch in between would leave the handler half done.
void DeviceHandler(pc::Registers&) {
  allowedInService = SwitchAllowed();
  pc::OutPort(0x20, 0x20);
  allowedAfterEoi = SwitchAllowed();
}

TEST(Dispatcher, NoTimerSwitchWhileAnotherInterruptIsInService) {
  kt::Run([] {
    InitKernel();
    pc::SetVectorEntry(OtherVector, DeviceHandler);
    pc::RaiseIrq(OtherIrq);
    pc::EnableInterrupts();  // the request is taken here at the latest
    EXPECT_FALSE(allowedInService);
    EXPECT_TRUE(allowedAfterEoi);
  });
}

volatile std::uint32_t progress[2];

void Spins(TaskParam which) {
  for (;;) progress[which] = progress[which] + 1;
}

// Real timer: two tasks that never call the kernel both get the processor.
TEST(Dispatcher, BusyTasksBothProgressInRealTime) {
  kt::Boot boot;
  boot.deterministic = false;
  kt::Run(
      [] {
        InitKernel();
        CreateTask(Spins, 0, 5, 1000);
        CreateTask(Spins, 1, 5, 1000);
        for (int i = 0; i < 200 && (progress[0] < 1000 || progress[1] < 1000); ++i) Sleep(2);
        EXPECT_GE(progress[0], 1000u);
        EXPECT_GE(progress[1], 1000u);
      },
      boot);
}

}  // namespace
