// Tasks that overrun their stacks: each is cancelled with the overflow message at its next
// switch, the other tasks run on, and the heap block right below the stack keeps every
// byte. Cases: writes just into the guard region (which the saved position alone would
// never show), recursion that takes a voluntary switch at every level, and recursion that
// is preempted by the real timer, whose interrupt frames land below the task's own frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/audit.h"
#include "kernel/internal.h"
#include "port/stack.h"
#include "port/heap.h"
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
           task.stackBlock - pc::StackGuardSize - pc::StackOverrunRoom();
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

void WritesBelowItsBlock(TaskParam) {
  CurrentTask->stackBlock[guardOffset] = 0xEE;
  Reschedule();
  for (;;) Reschedule();
}

volatile int deepest = 0;

// Each level takes a frame of about 300 bytes and gives the processor away, so the stack
// is checked at every level.
#pragma GCC diagnostic ignored "-Winfinite-recursion"
void RecurseYielding(int depth) {
  volatile std::uint8_t frame[256];
  for (auto& b : frame) b = std::uint8_t(depth);
  deepest = depth;
  Reschedule();
  RecurseYielding(depth + 1);
  frame[0] = frame[1];
}

// Each level spins until the timer has charged it a tick, so a preempting interrupt lands
// at nearly every depth.
void RecursePreempted(int depth) {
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

}  // namespace
