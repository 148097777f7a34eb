// How the program ends from the processor's side: faults become run-time errors outside
// any signal handler and off the faulting stack; termination requests and RequestHalt
// become a halt at the next safe point.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <thread>

#include "port/machine/cpu.h"
#include "port/machine/stack.h"
#include "virtualpc/cpu/power.h"
#include "virtualpc/cpu/run_time_hooks.h"
#include "virtualpc/devices/pit.h"
#include "virtualpc/devices/ports.h"
#include "tests/virtualpc/cpu/harness.h"

namespace {

// The faults are made by the processor's own instructions, so that no compiler or
// sanitizer check gets to them first.
void StoreToNull(std::uintptr_t) {
  asm volatile("movl $1, 0" ::: "memory");
}

void DivideByZero(std::uintptr_t) {
  asm volatile("xorl %%ecx, %%ecx\n\tmovl $10, %%eax\n\tcltd\n\tidivl %%ecx" ::: "eax", "ecx", "edx");
}

// Under the address sanitizer with its fault reporter on (ASAN_OPTIONS handle_segv, the
// default) the sanitizer, not the processor, takes the faults.
bool SanitizerTakesFaults() {
#if defined(OXBOW_ADDRESS_SANITIZER)
  struct sigaction current{};
  sigaction(SIGSEGV, nullptr, &current);
  return current.sa_handler != SIG_DFL;
#else
  return false;
#endif
}

struct FaultCase {
  const char* name;
  void (*fault)(std::uintptr_t);
  int code;
};

const FaultCase faultCases[] = {
    {"null pointer", &StoreToNull, pc::ProtectionFaultError},
    {"division by zero", &DivideByZero, pc::DivisionByZeroError},
};

TEST(Ending, FaultInATaskIsARunTimeErrorOffTheTaskStack) {
  if (SanitizerTakesFaults()) GTEST_SKIP() << "the address sanitizer takes the faults (handle_segv)";
  for (const FaultCase& c : faultCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          pc::CpuPowerOn(true);
          cputest::ResetTasks();
          pc::SetVectorEntry(0x08, &cputest::TimerPreempts);
          cputest::SetPreemption(true);
          cputest::Spawn(c.fault, 0);
          pc::TestTick();
        },
        ::testing::ExitedWithCode(c.code), "run-time error [0-9]+\n");  // not "on a task stack"
  }
}

TEST(Ending, FaultWhileEndingEndsAtOnce) {
  if (SanitizerTakesFaults()) GTEST_SKIP() << "the address sanitizer takes the faults (handle_segv)";
  EXPECT_EXIT(
      {
        pc::CpuPowerOn(true);
        pc::MarkMachineEnding();
        StoreToNull(0);
      },
      ::testing::ExitedWithCode(pc::ProtectionFaultError), "^$");
}

TEST(Ending, TerminationSignalHaltsABusyLoopOutsideTheHandler) {
  EXPECT_EXIT(
      {
        pc::CpuPowerOn(false);
        std::thread sender([] {
          pc::BlockSignalsInThisThread();
          usleep(10000);
          kill(getpid(), SIGTERM);
        });
        sender.detach();
        volatile std::uint64_t spins = 0;
        for (;;) spins = spins + 1;
      },
      ::testing::ExitedWithCode(pc::TerminationExitCode), "halt 255 nesting 0");
}

TEST(Ending, RequestHaltWaitsForIfAndWritesItsMessage) {
  EXPECT_EXIT(
      {
        pc::CpuPowerOn(true);
        pc::DisableInterrupts();
        pc::RequestHalt(3, "ending now\n");
        for (int i = 0; i < 50; ++i) pc::InterruptibleWait(10);
        std::fputs("still running\n", stderr);
        pc::EnableInterrupts();
        std::fputs("not reached\n", stderr);
      },
      ::testing::ExitedWithCode(3), "still running\nending now\nhalt 3 nesting 0");
}

// One halt per run: later requests (a signal, RequestHalt) before the halt is taken, and any
// while the run time ends, change neither the code nor the message, and the ending's own
// safe points (a sti in an exit procedure) do not halt it again.
bool runTimeEnding = false;

TEST(Ending, OnlyTheFirstHaltRequestOfARunCounts) {
  EXPECT_EXIT(
      {
        pc::InstallRunTimeHooks({[](int code) {
                                   runTimeEnding = true;
                                   std::fprintf(stderr, "halt %d\n", code);
                                   pc::RequestHalt(9, "late\n");
                                   kill(getpid(), SIGTERM);
                                   pc::EnableInterrupts();
                                   pc::HaltUntilInterrupt();
                                   std::fputs("chain done\n", stderr);
                                   _exit(code);
                                 },
                                 [](int code) { _exit(code); }, [] { return runTimeEnding; }});
        pc::CpuPowerOn(true);
        pc::DisableInterrupts();
        pc::RequestHalt(3, "first\n");
        pc::RequestHalt(4, "second\n");
        kill(getpid(), SIGTERM);
        pc::EnableInterrupts();
        std::fputs("not reached\n", stderr);
      },
      ::testing::ExitedWithCode(3), "^first\nhalt 3\nchain done\n$");
}

TEST(Ending, RequestHaltFromAnotherThreadEndsAnIdleCpu) {
  EXPECT_EXIT(
      {
        pc::CpuPowerOn(false);
        pc::OutPort(0x21, 0xFF);  // nothing will interrupt the halt but the request
        std::thread requester([] {
          pc::BlockSignalsInThisThread();
          usleep(10000);
          pc::RequestHalt(4, nullptr);
        });
        requester.detach();
        for (;;) pc::HaltUntilInterrupt();
      },
      ::testing::ExitedWithCode(4), "halt 4 nesting 0");
}

}  // namespace
