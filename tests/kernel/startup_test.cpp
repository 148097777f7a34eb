// Start-up, the DOS version rules, the timer rate and shut-down.
#include <gtest/gtest.h>

#include "kernel/internal.h"
#include "port/machine/cpu.h"
#include "virtualpc/devices/lowmem.h"
#include "virtualpc/devices/pit.h"
#include "port/runtime/exit.h"
#include "tests/kernel/kernel_machine.h"

using namespace kernel;

namespace {

struct TickRateCase {
  std::uint16_t multiplier;
  std::uint32_t divisor;
  std::uint16_t ticksPerSecond;
  std::uint32_t secondToTicks;
};

class TickRate : public ::testing::TestWithParam<TickRateCase> {};

TickRateCase current;

TEST_P(TickRate, ProgramsDivisorAndTicksPerSecond) {
  current = GetParam();
  kt::Run([] {
    InitKernel();
    SetTickRate(current.multiplier);
    EXPECT_EQ(pc::TimerDivisor(), current.divisor);
    EXPECT_EQ(TicksPerSecond, current.ticksPerSecond);
    EXPECT_EQ(SecondsToTicks(1), current.secondToTicks);
    EXPECT_EQ(KernelFlags.tickMultiplier, current.multiplier == 0 ? 1 : current.multiplier);
    EXPECT_FALSE(KernelFlags.kernelBusy);
  });
}

INSTANTIATE_TEST_SUITE_P(Multipliers, TickRate,
                         ::testing::Values(TickRateCase{0, 65536, 18, 18},
                                           TickRateCase{1, 65536, 18, 18},
                                           TickRateCase{2, 32768, 36, 36},
                                           TickRateCase{3, 21845, 54, 54}));

// The BIOS clock (0040:006C) keeps its rate: the old handler runs on every n-th tick.
TEST(TickRateChain, OldHandlerRunsEveryNthTick) {
  kt::Run([] {
    InitKernel();
    SetTickRate(3);
    kt::Ticks(3);  // the countdown still runs out at its old count first
    std::uint32_t before = pc::LowWord(pc::BiosDataSegment, pc::BdaTickCount);
    kt::Ticks(9);
    EXPECT_EQ(pc::LowWord(pc::BiosDataSegment, pc::BdaTickCount) - before, 3u);
  });
}

// A sleep of some seconds lasts those seconds of the BIOS clock, at every tick rate: the
// timer's rate is 18.2 a second times the multiplier, not 18.
struct SleepCase {
  std::uint16_t multiplier;
  std::uint16_t seconds;
  std::uint32_t ticks;      // the kernel's
  std::uint32_t biosTicks;  // the BIOS clock's meanwhile
};

class SleepSeconds : public ::testing::TestWithParam<SleepCase> {};

SleepCase sleepCase;

TEST_P(SleepSeconds, LastsTheBiosClocksSeconds) {
  sleepCase = GetParam();
  kt::Run([] {
    InitKernel();
    SetTickRate(sleepCase.multiplier);
    kt::Ticks(sleepCase.multiplier);  // the chain countdown runs out at its old count once
    EXPECT_EQ(SecondsToTicks(sleepCase.seconds), sleepCase.ticks);
    // Deterministic mode: while the main task sleeps and nothing else is ready, each halt
    // of the idle task is the next tick.
    const std::uint32_t before = pc::LowWord(pc::BiosDataSegment, pc::BdaTickCount);
    Sleep(std::int32_t(SecondsToTicks(sleepCase.seconds)));
    EXPECT_EQ(pc::LowWord(pc::BiosDataSegment, pc::BdaTickCount) - before, sleepCase.biosTicks);
  });
}

INSTANTIATE_TEST_SUITE_P(Rates, SleepSeconds,
                         ::testing::Values(SleepCase{1, 10, 182, 182}, SleepCase{4, 10, 728, 182},
                                           SleepCase{3, 10, 546, 182}, SleepCase{4, 1, 72, 18}));

struct DosCase {
  const char* name;
  std::uint16_t version;
  std::uint16_t critErrOffset;  // where the kernel must find the critical-error byte
  bool guardsVideo;             // 10h, 14h and 17h hooked
};

class DosVersions : public ::testing::TestWithParam<DosCase> {};

DosCase dos;
pc::InterruptHandler videoBefore = nullptr;

// DOS reports its busy byte at 0070:019C; the critical-error byte's offset in that segment
// depends on the version. The boundaries of each rule have a case on either side.
TEST_P(DosVersions, CriticalErrorByteAndGuardedServices) {
  dos = GetParam();
  kt::Boot boot;
  boot.dosVersion = dos.version;
  kt::Run(
      [] {
        videoBefore = pc::VectorEntry(0x10);
        pc::InterruptHandler diskBefore = pc::VectorEntry(0x13);
        InitKernel();
        EXPECT_EQ(DosVersion, dos.version);
        EXPECT_EQ(InDosPtr, (pc::FarAddr{0x0070, 0x019C}));
        EXPECT_EQ(CritErrPtr, (pc::FarAddr{0x0070, dos.critErrOffset}));
        EXPECT_NE(pc::VectorEntry(0x13), diskBefore);
        EXPECT_EQ(pc::VectorEntry(0x10) != videoBefore, dos.guardsVideo);
        EXPECT_EQ(pc::VectorEntry(0x08), &TimerInterrupt);
      },
      boot);
}

INSTANTIATE_TEST_SUITE_P(Versions, DosVersions,
                         ::testing::Values(DosCase{"dos2", 0x020B, 0x019D, false},
                                           DosCase{"dos300", 0x0300, 0x019B, false},
                                           DosCase{"dos309", 0x0309, 0x019C, false},
                                           DosCase{"dos310", 0x030A, 0x019B, false},
                                           DosCase{"dos330", 0x031E, 0x019B, false},
                                           DosCase{"dos399", 0x0363, 0x019B, false},
                                           DosCase{"dos3100", 0x0364, 0x019C, false},
                                           DosCase{"dos400", 0x0400, 0x019C, false},
                                           DosCase{"dos622", 0x0616, 0x019C, false},
                                           DosCase{"dos10", 0x0A00, 0x019C, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Guards, BusyBitIsSetOnlyWhileTheServiceRuns) {
  kt::Run([] {
    InitKernel();
    pc::Registers r;
    r.ax = 0x0100;  // key status
    pc::Interrupt(0x16, r);
    EXPECT_EQ(KernelFlags.biosBusy, 0);
  });
}

TEST(Startup, OldDosEndsTheProgram) {
  kt::Boot boot;
  boot.dosVersion = 0x0110;
  boot.transcript = ::testing::TempDir() + "olddos.txt";
  EXPECT_EQ(kt::Run([] { InitKernel(); }, boot), 1);
  EXPECT_EQ(kt::ReadFile(boot.transcript), "The Oxbow toolkit needs at least DOS V2.x\n");
}

TEST(Startup, TooLittleHeapForTheSchedulerStack) {
  kt::Boot boot;
  boot.heapBytes = 4096;
  boot.transcript = ::testing::TempDir() + "noheap.txt";
  EXPECT_EQ(kt::Run([] { InitKernel(); }, boot), 1);
  EXPECT_EQ(kt::ReadFile(boot.transcript), "Not enough memory for scheduler-stack! - HALT!\n");
}

void DummyTimer(pc::Registers&) {}

TEST(Shutdown, RemoveKernelTwiceRestoresOnce) {
  kt::Run([] {
    pc::InterruptHandler bios = pc::VectorEntry(0x08);
    InitKernel();
    RemoveKernel();
    EXPECT_EQ(pc::VectorEntry(0x08), bios);
    EXPECT_FALSE(KernelInstalled);
    EXPECT_TRUE(KernelFlags.kernelBusy);
    pc::SetVectorEntry(0x08, DummyTimer);
    RemoveKernel();
    EXPECT_EQ(pc::VectorEntry(0x08), &DummyTimer);
    pc::SetVectorEntry(0x08, bios);
  });
}

pc::InterruptHandler biosTimer = nullptr, biosDisk = nullptr;
pc::InterruptHandler timerAtExit = nullptr, diskAtExit = nullptr;
std::uint32_t divisorAtExit = 0;
rt::ExitProcedure nextExit = nullptr;

// Installed before the kernel, so it runs after the kernel's exit procedure.
void RecordAtExit() {
  timerAtExit = pc::VectorEntry(0x08);
  diskAtExit = pc::VectorEntry(0x13);
  divisorAtExit = pc::TimerDivisor();
  rt::ExitChainHead = nextExit;
}

TEST(Shutdown, RunTimeErrorStillRestoresRateAndVectors) {
  int code = kt::Run([] {
    biosTimer = pc::VectorEntry(0x08);
    biosDisk = pc::VectorEntry(0x13);
    nextExit = rt::ExitChainHead;
    rt::ExitChainHead = RecordAtExit;
    InitKernel();
    SetTickRate(3);
    rt::RunTimeError(204);
  });
  EXPECT_EQ(code, 204);
  EXPECT_EQ(timerAtExit, biosTimer);
  EXPECT_EQ(diskAtExit, biosDisk);
  EXPECT_EQ(divisorAtExit, 65536u);
}

}  // namespace
