// Tasks that overrun their stacks: each is cancelled with the overflow message at its next
// switch, the other tasks run on, and the heap block right below the stack keeps every
// byte. Cases: writes just into the guard region (which the saved position alone would
// never show), recursion that takes a voluntary switch at every level, and recursion that
// is preempted by the real timer, whose interrupt frames land below the task's own frames.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "kernel/audit.h"
#include "kernel/internal.h"
#include "port/machine/stack.h"
#include "port/runtime/heap.h"
#include "tests/kernel/kernel_machine.h"

using namespace kernel;

namespace {

constexpr std::uint16_t VictimStack = 1000;
constexpr std::size_t SentinelBytes = 64 * 1024;
constexpr std::uint8_t SentinelByte = 0x5A;

// A heap block filled with a pattern, placed directly below the next block the heap hands
// out (the heap is first fit over a fresh arena).
struct Sentinel {
  std::uint8_t* block = nullptr;
  void Place() {
    block = static_cast<std::uint8_t*>(rt::HeapAllocate(SentinelBytes));
    std::memset(block, SentinelByte, SentinelBytes);
  }
  bool DirectlyBelow(const TaskRec& task) const {
    return block + rt::HeapBlockSize(SentinelBytes) ==
           task.stackBlock - pc::StackReserve() - pc::StackGuardSize - pc::StackOverrunRoom();
  }
  // Bytes changed, counted from the top, where an overrun arrives first.
  std::size_t Damaged() const {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < SentinelBytes; ++i) changed += block[i] != SentinelByte;
    return changed;
  }
  void Free() { rt::HeapRelease(block, SentinelBytes); }
};

// The witness of "the others run on": counts until the victim is cancelled, then as many
// rounds again, then ends.
volatile TaskNo victim = 0;
long roundsBefore = 0;
long roundsAfter = 0;
constexpr long RoundsAfterCrash = 200;

// The ticks the timer has charged to the running task, read afresh each time.
std::uint32_t MyTicks() { return *static_cast<volatile std::uint32_t*>(&CurrentTask->cpuTicks); }

// Gives the processor away (deterministic runs), or waits for the timer to charge one tick.
void Pass(bool realTime) {
  if (!realTime) {
    Reschedule();
    return;
  }
  const std::uint32_t ticks = MyTicks();
  while (MyTicks() == ticks) {
  }
}

void Witness(TaskParam realTime) {
  while (GetTaskState(victim) != Crashed) {
    roundsBefore = roundsBefore + 1;
    Pass(realTime);
  }
  while (roundsAfter < RoundsAfterCrash) {
    roundsAfter = roundsAfter + 1;
    Pass(realTime);
  }
}

volatile std::ptrdiff_t guardOffset = 0;

// The guard lies below the reserve, which lies below the counted block.
void WritesBelowItsBlock(TaskParam) {
  (CurrentTask->stackBlock - pc::StackReserve())[guardOffset] = 0xEE;
  Reschedule();
  for (;;) Reschedule();
}

volatile int deepest = 0;

// Each level takes a frame of about 300 bytes and gives the processor away, so the stack
// is checked at every level. Not inlined: the compiler would fold several levels into one
// frame, and the task would overrun by more than a level between two checks.
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) void RecurseYielding(int depth) {
  volatile std::uint8_t frame[256];
  for (auto& b : frame) b = std::uint8_t(depth);
  deepest = depth;
  Reschedule();
  RecurseYielding(depth + 1);
  frame[0] = frame[1];
}

// Each level spins until the timer has charged it a tick, so a preempting interrupt lands
// at nearly every depth.
__attribute__((noinline)) void RecursePreempted(int depth) {
  volatile std::uint8_t frame[256];
  for (auto& b : frame) b = std::uint8_t(depth);
  deepest = depth;
  Pass(true);
  RecursePreempted(depth + 1);
  frame[0] = frame[1];
}

void VictimYielding(TaskParam) { RecurseYielding(1); }
void VictimPreempted(TaskParam) { RecursePreempted(1); }

struct Outcome {
  std::size_t sentinelDamage = 0;
  bool placedBelow = false;
  bool crashed = false;
  bool auditSound = false;
  bool heapSound = false;
  bool heapRestored = false;
};
Outcome outcome;

// Main at priority 5 gets the processor back only once the victim is cancelled and the
// witness has ended.
void RunVictim(TaskProc procedure, bool realTime) {
  InitKernel();
  if (realTime) SetTickRate(55);  // about 1 kHz
  const std::int32_t freeBefore = rt::HeapTotalFree();
  Sentinel sentinel;
  sentinel.Place();
  victim = CreateTask(procedure, 0, 6, VictimStack);
  outcome.placedBelow = sentinel.DirectlyBelow(TaskTable[victim]);
  TaskNo witness = CreateTask(Witness, realTime, 6, 2000);
  while (GetTaskState(witness) != Available) {
    if (realTime) {
      pc::HaltUntilInterrupt();
    } else {
      Reschedule();
    }
  }
  outcome.crashed = GetTaskState(victim) == Crashed;
  outcome.auditSound = AuditKernel();
  outcome.sentinelDamage = sentinel.Damaged();
  KillTask(victim);
  sentinel.Free();
  outcome.heapSound = rt::HeapConsistent();
  outcome.heapRestored = rt::HeapTotalFree() == freeBefore;
}

void ExpectCancelledCleanly(const std::string& transcript) {
  EXPECT_TRUE(outcome.placedBelow) << "the sentinel must lie right below the stack for the test to mean anything";
  EXPECT_TRUE(outcome.crashed);
  EXPECT_EQ(roundsAfter, RoundsAfterCrash) << "the other task stopped";
  EXPECT_EQ(outcome.sentinelDamage, 0u) << "bytes of the heap block below the stack overwritten";
  EXPECT_TRUE(outcome.auditSound);
  EXPECT_TRUE(outcome.heapSound);
  EXPECT_TRUE(outcome.heapRestored);
  EXPECT_NE(kt::ReadFile(transcript).find("Stack-Overflow!  Task: 3 - Task cancelled!\n"), std::string::npos);
}

kt::Boot WithTranscript(const char* name, bool deterministic = true) {
  kt::Boot boot;
  boot.transcript = ::testing::TempDir() + name;
  boot.deterministic = deterministic;
  return boot;
}

// The top and the bottom byte of the guard region: the saved position is sound both times.
class GuardWrite : public ::testing::TestWithParam<std::ptrdiff_t> {};

TEST_P(GuardWrite, IsCaughtAtTheNextSwitch) {
  guardOffset = GetParam();
  kt::Boot boot = WithTranscript("guardwrite.txt");
  kt::Run([] { RunVictim(WritesBelowItsBlock, false); }, boot);
  ExpectCancelledCleanly(boot.transcript);
  // The write went into the guard, not into the sentinel.
  EXPECT_EQ(outcome.sentinelDamage, 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, GuardWrite,
                         ::testing::Values(std::ptrdiff_t(-1), -std::ptrdiff_t(pc::StackGuardSize)),
                         [](const ::testing::TestParamInfo<std::ptrdiff_t>& info) {
                           return info.param == -1 ? std::string("TopByte") : std::string("BottomByte");
                         });

TEST(DeepRecursion, YieldingAtEveryLevelIsCancelledBeforeTheHeapBelow) {
  kt::Boot boot = WithTranscript("recursion.txt");
  kt::Run([] { RunVictim(VictimYielding, false); }, boot);
  ExpectCancelledCleanly(boot.transcript);
  EXPECT_GT(roundsBefore, 0);
  // It really went past its own size.
  EXPECT_GT(deepest * 256, int(VictimStack));
}

TEST(DeepRecursion, PreemptedByTheTimerIsCancelledBeforeTheHeapBelow) {
  kt::Boot boot = WithTranscript("preempted.txt", false);
  kt::Run([] { RunVictim(VictimPreempted, true); }, boot);
  ExpectCancelledCleanly(boot.transcript);
  EXPECT_GT(roundsBefore, 0);
  EXPECT_GT(deepest * 256, int(VictimStack));
}

// --- Stacks count as declared ----------------------------------------------------------

// 200 bytes declared, 4000 used: caught at the first switch, although the host's reserve
// below the block could have held the frame.
__attribute__((noinline)) void TakesFourThousandBytes() {
  volatile std::uint8_t frame[4000];
  for (auto& b : frame) b = 1;
  Reschedule();
  frame[0] = frame[1];
}

void SmallStackBigFrame(TaskParam) {
  TakesFourThousandBytes();
  for (;;) Reschedule();
}

TEST(DeclaredSize, ATaskUsingMoreThanItDeclaredIsCancelledAtItsNextSwitch) {
  kt::Boot boot = WithTranscript("declared.txt");
  kt::Run(
      [] {
        InitKernel();
        victim = CreateTask(SmallStackBigFrame, 0, 6, 200);  // runs at once, main waits
        Reschedule();
        outcome.crashed = GetTaskState(victim) == Crashed;
        outcome.auditSound = AuditKernel();
        KillTask(victim);
        outcome.heapSound = rt::HeapConsistent();
      },
      boot);
  EXPECT_TRUE(outcome.crashed);
  EXPECT_TRUE(outcome.auditSound);
  EXPECT_TRUE(outcome.heapSound);
  EXPECT_NE(kt::ReadFile(boot.transcript).find("Stack-Overflow!  Task: 3 - Task cancelled!\n"), std::string::npos);
}

// A 300-byte task preempted by the real timer again and again: "Stack free" counts its own
// frames in its 300 bytes, and the interrupts' saved state (over a kilobyte each time) has
// not landed there.
constexpr std::uint16_t SpinnerStack = 300;
constexpr std::uint32_t SpinnerTicks = 40;
volatile bool spinnerDone = false;
std::size_t spinnerCounted = 0;

void SpinsThroughTicks(TaskParam) {
  while (MyTicks() < SpinnerTicks) {
  }
  spinnerDone = true;
  for (;;) Sleep(1000);
}

// The "Stack free" column of a task's line in the status report.
int StackFreeOf(const std::string& report, TaskNo task) {
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int number = 0;
    std::string state, priority;
    int slice = 0, free = 0;
    if (fields >> number >> state >> priority >> slice >> free && number == task) return free;
  }
  return -1000;
}

TEST(DeclaredSize, StackFreeOfAPreemptedTaskCountsOnlyItsOwnFramesInItsDeclaredSize) {
  kt::Boot boot = WithTranscript("stackfree.txt", false);
  kt::Run(
      [] {
        InitKernel();
        SetTickRate(55);  // about 1 kHz
        victim = CreateTask(SpinsThroughTicks, 0, 5, SpinnerStack);
        while (!spinnerDone && GetTaskState(victim) != Crashed) {
          const std::uint32_t ticks = MyTicks();
          while (MyTicks() == ticks) {
          }
        }
        ShowTaskStatus();
        spinnerCounted = TaskTable[victim].stackBytes;
        outcome.crashed = GetTaskState(victim) == Crashed;
      },
      boot);
  EXPECT_FALSE(outcome.crashed);
  const int free = StackFreeOf(kt::ReadFile(boot.transcript), 3);
  EXPECT_LE(free, int(SpinnerStack) - 1) << "never more than the declared size";
  EXPECT_EQ(spinnerCounted, pc::StackCountedBytes(SpinnerStack)) << "the machine's block for the declared size";
  EXPECT_GT(free, 0) << "an interrupt's saved state landed in the declared block";
}

}  // namespace
