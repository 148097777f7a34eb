// What only real asynchrony shows: host signals preempting code that makes no calls, the
// host signal mask a switched-in task finds, and interrupts held off host library code.
// These tests assert outcomes, never durations.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "port/machine/cpu.h"
#include "virtualpc/cpu/diagnostics.h"
#include "virtualpc/cpu/dos_busy.h"
#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/pic.h"
#include "virtualpc/devices/ports.h"
#include "tests/virtualpc/cpu/harness.h"

namespace {

void ProgramTimer(std::uint16_t divisor) {
  pc::OutPort(0x43, 0x36);
  pc::OutPort(0x40, std::uint8_t(divisor & 0xFF));
  pc::OutPort(0x40, std::uint8_t(divisor >> 8));
}

class RealTime : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::CpuPowerOn(false);
    cputest::ResetTasks();
  }
  void TearDown() override { pc::CpuPowerOff(); }
};

// A loop with no calls: a linear congruential walk whose end value the test recomputes.
struct Walker {
  std::atomic<std::uint64_t> steps{0};
  std::atomic<std::uint64_t> value{1};
  std::atomic<bool> stop{false};
};
Walker walkers[2];

std::uint64_t Walk(std::uint64_t value, std::uint64_t steps) {
  for (std::uint64_t i = 0; i < steps; ++i) value = value * 6364136223846793005ull + 1442695040888963407ull;
  return value;
}

void WalkerTask(std::uintptr_t index) {
  Walker& w = walkers[index];
  std::uint64_t v = w.value.load(), n = 0;
  while (!w.stop.load(std::memory_order_relaxed)) {
    v = v * 6364136223846793005ull + 1442695040888963407ull;
    ++n;
    w.steps.store(n, std::memory_order_relaxed);
    w.value.store(v, std::memory_order_relaxed);
  }
}

TEST_F(RealTime, TimerPreemptsBusyLoopsWithoutCalls) {
  pc::SetVectorEntry(0x08, &cputest::TimerPreempts);
  cputest::SetPreemption(true);
  ProgramTimer(1193);  // about 1 kHz
  cputest::Spawn(&WalkerTask, 0);
  cputest::Spawn(&WalkerTask, 1);
  // The main task spins too; it only gets the processor back by preemption.
  while (cputest::SwitchesInto(1) < 20 || cputest::SwitchesInto(2) < 20) {
  }
  walkers[0].stop = true;
  walkers[1].stop = true;
  while (!cputest::TaskFinished(1) || !cputest::TaskFinished(2)) pc::HaltUntilInterrupt();
  for (const Walker& w : walkers) {
    EXPECT_GT(w.steps.load(), 0u);
    EXPECT_EQ(w.value.load(), Walk(1, w.steps.load()));
  }
}

// A task switched in from inside a host signal handler must hear the next interrupt: the
// delivery opened the host signals before the switch.
std::atomic<int> deviceInterrupts{0};
std::atomic<bool> maskOpenInTask{false};
std::atomic<bool> taskDone{false};

TEST_F(RealTime, TaskSwitchedInByAnInterruptStillHearsInterrupts) {
  pc::SetVectorEntry(0x08 + 4, [](pc::Registers&) {
    ++deviceInterrupts;
    pc::OutPort(0x20, 0x20);
  });
  pc::SetVectorEntry(0x08 + 3, [](pc::Registers& r) {  // switches once, from the signal
    pc::OutPort(0x20, 0x20);
    cputest::SetPreemption(true);
    cputest::TimerPreempts(r);
  });
  cputest::Spawn(
      [](std::uintptr_t) {
        sigset_t now;
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        maskOpenInTask = !sigismember(&now, pc::IntrSignal()) && !sigismember(&now, pc::TimerSignal());
        const int before = deviceInterrupts.load();
        std::thread device([] {
          pc::BlockSignalsInThisThread();
          pc::RaiseIrq(4);
        });
        device.join();
        while (deviceInterrupts.load() == before) {
        }
        taskDone = true;
      },
      0);
  cputest::SetPreemption(false);
  std::thread device([] {
    pc::BlockSignalsInThisThread();
    pc::RaiseIrq(3);
  });
  while (!taskDone.load()) {
  }
  device.join();
  EXPECT_TRUE(maskOpenInTask.load());
  EXPECT_GE(deviceInterrupts.load(), 1);
}

// An interrupt that lands in host library code waits until the task is back in its own
// code (or, after a long host call, is taken with DOS marked busy).
std::atomic<bool> inHostCall{false};
std::atomic<int> takenInsideHostCall{0};
std::atomic<int> taken{0};
std::atomic<int> busyWhenTaken{-1};

TEST_F(RealTime, InterruptArrivingInHostCodeIsTakenBackInOxbowCode) {
  pc::SetVectorEntry(0x08 + 3, [](pc::Registers&) {
    if (inHostCall.load() && *pc::DosBusyByte == 0) ++takenInsideHostCall;
    busyWhenTaken = *pc::DosBusyByte;
    ++taken;
    pc::OutPort(0x20, 0x20);
  });
  const pc::InterruptCounts before = pc::GetInterruptCounts();
  for (int round = 0; round < 20; ++round) {
    const int takenBefore = taken.load();
    pc::PicSetRequest(3);
    inHostCall = true;
    // The signal to this thread lands as the system call returns: inside the C library.
    syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), pc::IntrSignal());
    inHostCall = false;
    while (taken.load() == takenBefore) {
    }
  }
  EXPECT_EQ(takenInsideHostCall.load(), 0);
  EXPECT_EQ(busyWhenTaken.load(), 0);
  EXPECT_GE(pc::GetInterruptCounts().deferred - before.deferred, 20u);
}

TEST_F(RealTime, LongHostCallGetsItsInterruptInPlaceWithDosBusy) {
  static std::atomic<int> busySeen{-1};
  pc::SetVectorEntry(0x08 + 3, [](pc::Registers&) {
    busySeen = *pc::DosBusyByte;
    pc::OutPort(0x20, 0x20);
  });
  static int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  std::thread device([] {
    pc::BlockSignalsInThisThread();
    pc::RaiseIrq(3);
    usleep(20000);
    const char byte = 1;
    EXPECT_EQ(write(pipeEnds[1], &byte, 1), 1);
  });
  // One host call far longer than the in-place limit, restarted after every signal.
  char byte = 0;
  EXPECT_EQ(read(pipeEnds[0], &byte, 1), 1);
  device.join();
  EXPECT_EQ(busySeen.load(), 1);
  EXPECT_EQ(*pc::DosBusyByte, 0);
  EXPECT_GE(pc::GetInterruptCounts().takenInPlace, 1u);
}

TEST_F(RealTime, HaltSleepsUntilADeviceInterrupt) {
  static std::atomic<int> served{0};
  pc::OutPort(0x21, 0x01);  // the timer masked: only the device can wake the halt
  pc::SetVectorEntry(0x08 + 5, [](pc::Registers&) {
    ++served;
    pc::OutPort(0x20, 0x20);
  });
  std::thread device([] {
    pc::BlockSignalsInThisThread();
    usleep(20000);
    pc::RaiseIrq(5);
  });
  pc::HaltUntilInterrupt();
  EXPECT_EQ(served.load(), 1);
  device.join();
}

}  // namespace
