// The stack primitives and the per-task state they carry, switched deterministically.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "port/machine/cpu.h"
#include "virtualpc/cpu/diagnostics.h"
#include "virtualpc/cpu/power.h"
#include "port/machine/stack.h"
#include "virtualpc/devices/pit.h"
#include "tests/virtualpc/cpu/harness.h"

namespace {

class Switching : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::CpuPowerOn(true);
    cputest::ResetTasks();
    pc::SetVectorEntry(0x08, &cputest::TimerPreempts);
    cputest::SetPreemption(true);
  }
  void TearDown() override { pc::CpuPowerOff(); }
};

std::vector<std::string> trace;

TEST_F(Switching, NewTaskStartsWithFreshStateAndEndsThroughItsExitRoutine) {
  static bool ifAtStart = false;
  static int errnoAtStart = -1;
  static std::uintptr_t argumentSeen = 0;
  static bool aligned = false;
  errno = EAGAIN;
  pc::DisableInterrupts();
  cputest::Spawn(
      [](std::uintptr_t argument) {
        ifAtStart = pc::InterruptsEnabled();
        errnoAtStart = errno;
        argumentSeen = argument;
        aligned = (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) & 15) == 0;
      },
      0xC0FFEE);
  cputest::Yield();
  EXPECT_TRUE(cputest::TaskFinished(1));
  EXPECT_TRUE(ifAtStart);
  EXPECT_EQ(errnoAtStart, 0);
  EXPECT_EQ(argumentSeen, 0xC0FFEEu);
  EXPECT_TRUE(aligned);
  EXPECT_EQ(errno, EAGAIN);                  // the main task's own errno
  EXPECT_FALSE(pc::InterruptsEnabled());      // and its own IF
}

// Two tasks hand the processor to each other with ticks taken in their own code, each in
// the middle of handling an exception of its own.
void ExceptionTask(std::uintptr_t id) {
  const int myErrno = int(id) * 11;
  try {
    throw std::runtime_error("task " + std::to_string(id));
  } catch (const std::exception& e) {
    errno = myErrno;
    for (int round = 0; round < 3; ++round) {
      pc::TestTick();  // switches to the other task
      trace.push_back(std::to_string(id) + ":" + std::to_string(errno == myErrno) +
                      std::to_string(std::uncaught_exceptions()));
      try {
        throw;  // the exception this task is handling, not the other's
      } catch (const std::runtime_error& again) {
        if (std::string(again.what()) != "task " + std::to_string(id)) trace.push_back("wrong");
      }
    }
  }
}

TEST_F(Switching, ErrnoAndExceptionStateArePerTask) {
  trace.clear();
  cputest::Spawn(&ExceptionTask, 1);
  cputest::Spawn(&ExceptionTask, 2);
  while (!cputest::TaskFinished(1) || !cputest::TaskFinished(2)) pc::TestTick();
  EXPECT_EQ(trace, (std::vector<std::string>{"1:10", "2:10", "1:10", "2:10", "1:10", "2:10"}));
  EXPECT_EQ(std::current_exception(), nullptr);
}

TEST_F(Switching, FloatingPointControlIsPerTask) {
  static int seen[3];
  std::fesetround(FE_TONEAREST);
  cputest::Spawn(
      [](std::uintptr_t) {
        std::fesetround(FE_UPWARD);
        pc::TestTick();
        seen[1] = std::fegetround();
      },
      0);
  cputest::Spawn(
      [](std::uintptr_t) {
        seen[2] = std::fegetround();  // fresh task: the default
        std::fesetround(FE_TOWARDZERO);
        pc::TestTick();
      },
      0);
  while (!cputest::TaskFinished(1) || !cputest::TaskFinished(2)) pc::TestTick();
  seen[0] = std::fegetround();
  EXPECT_EQ(seen[0], FE_TONEAREST);
  EXPECT_EQ(seen[1], FE_UPWARD);
  EXPECT_EQ(seen[2], FE_TONEAREST);
}

// A task that ends leaves its stack for another task's position without a switch frame of
// its own: the rounding mode it set must not reach the task resumed, whose saved mode
// matches what the processor had before that task changed it.
TEST_F(Switching, FloatingPointControlOfAnEndedTaskStaysBehind) {
  std::fesetround(FE_TONEAREST);
  cputest::Spawn([](std::uintptr_t) { std::fesetround(FE_DOWNWARD); }, 0);
  while (!cputest::TaskFinished(1)) pc::TestTick();
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST_F(Switching, SignalNestingAndInterruptDepthTravelWithTheTask) {
  static int depthInTask = -1, nestingInTask = -1;
  cputest::Spawn(
      [](std::uintptr_t) {
        depthInTask = pc::InterruptDepth();
        nestingInTask = pc::SignalNesting();
      },
      0);
  pc::TestTick();  // the main task is switched out inside the timer handler
  EXPECT_EQ(depthInTask, 0);
  EXPECT_EQ(nestingInTask, 0);
  EXPECT_EQ(pc::InterruptDepth(), 0);
  EXPECT_EQ(pc::SignalNesting(), 0);
}

TEST_F(Switching, EscapingExceptionIsARunTimeError) {
  EXPECT_EXIT(
      {
        cputest::Spawn([](std::uintptr_t) { throw std::logic_error("escaped"); }, 0);
        pc::TestTick();
      },
      ::testing::ExitedWithCode(217), "run-time error 217");
}

// The host's signal frame goes on the alternate signal stack: a stack's reserve holds only
// the interrupt entry's saved state and the handlers' frames, two levels of them.
TEST(StackHelpers, ReserveHoldsTwoInterruptLevelsAndNoSignalFrame) {
  pc::CpuPowerOn(true);
  EXPECT_GE(pc::StackReserve(), 2u * 1024);
  EXPECT_LE(pc::StackReserve(), 6u * 1024);
  EXPECT_EQ(pc::StackReserve() % 16, 0u);
  pc::CpuPowerOff();
}

TEST(StackHelpers, GuardNoticesAnyChangedByte) {
  alignas(16) unsigned char block[pc::StackGuardSize + 16] = {};
  pc::PlantStackGuard(block);
  EXPECT_TRUE(pc::StackGuardIntact(block));
  for (std::size_t i = 0; i < pc::StackGuardSize; i += 7) {
    block[i] ^= 1;
    EXPECT_FALSE(pc::StackGuardIntact(block)) << i;
    block[i] ^= 1;
  }
  block[pc::StackGuardSize] = 0x55;  // above the guard: the stack's own bytes
  EXPECT_TRUE(pc::StackGuardIntact(block));
}

TEST(StackHelpers, GuardCopiedElsewhereIsNotIntact) {
  alignas(16) unsigned char a[pc::StackGuardSize], b[pc::StackGuardSize];
  pc::PlantStackGuard(a);
  std::copy(a, a + sizeof a, b);
  EXPECT_FALSE(pc::StackGuardIntact(b));
}

}  // namespace
