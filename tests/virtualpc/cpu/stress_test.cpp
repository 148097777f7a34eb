// A bounded stress run in real time: a 1 kHz preempting timer and a fast second device
// interrupt over a dozen tasks that spin, compute in a non-default rounding mode, call the
// host libraries, use errno and throw exceptions. Every task checks its own work as it
// goes; at the end every checksum must be right.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>

#include "port/machine/cpu.h"
#include "virtualpc/cpu/diagnostics.h"
#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/pic.h"
#include "virtualpc/devices/pit.h"
#include "virtualpc/devices/ports.h"
#include "tests/virtualpc/cpu/harness.h"

namespace {

constexpr int TaskCount = 12;
constexpr double RunSeconds = 3.0;

// Written once, by the task as it ends.
struct TaskRecord {
  // With the task's index this count is all that ExpectedChecksum needs to work out the right
  // result.
  std::uint64_t rounds = 0;
  std::uint64_t checksum = 0;
  std::uint64_t errors = 0;
};
TaskRecord records[TaskCount];
// An atomic, not a volatile: one compiler turned a volatile-polling loop without other
// side effects into an endless one under the undefined-behaviour sanitizer.
std::atomic<bool> stopping{false};
std::atomic<std::uint64_t> deviceInterrupts{0};

void Spin(int n) {
  // The empty asm keeps the compiler from dropping the loop, and it makes no library call that
  // could touch errno.
  for (int i = 0; i < n; ++i) asm volatile("");
}

// Unsigned arithmetic wraps modulo 2^64, so the walk can be replayed exactly: from 1 the first
// step gives 7806831264735756412. A register damaged by a switch throws off the values after it.
std::uint64_t Lcg(std::uint64_t v) { return v * 6364136223846793005ull + 1442695040888963407ull; }

void SpinTask(TaskRecord& r) {
  // The state stays in locals, so it lives in registers or on the task's stack across preemptions;
  // the record is written only at the end.
  std::uint64_t v = 1, n = 0;
  while (!stopping.load(std::memory_order_relaxed)) {
    v = Lcg(v);
    ++n;
  }
  r = {n, v, 0};
}

// Rounding upward every partial sum of 1/k stays above the nearest-rounded one; the task
// also checks that its rounding mode survives every preemption.
void FloatTask(TaskRecord& r) {
  std::uint64_t checksum = 0, errors = 0;
  // The rounding mode belongs to the host thread, which all the tasks share, so it stays upward
  // here only if each switch saves and restores it.
  std::fesetround(FE_UPWARD);
  // Volatile makes the divisions happen at run time, in the current rounding mode, instead of
  // being folded by the compiler.
  volatile double one = 1.0, three = 3.0;
  const double third = one / three;
  std::uint64_t n = 0;
  while (!stopping.load(std::memory_order_relaxed)) {
    if (std::fegetround() != FE_UPWARD) ++errors;
    // 1/3 rounded upward is one unit in the last place above the nearest double, so a lost mode
    // shows here too.
    if (one / three != third) ++errors;
    double sum = 0;
    for (int k = 1; k <= 64; ++k) sum += one / double(k);
    // The sum is about 4.7438909, so each round adds 4743890 after truncation.
    checksum += std::uint64_t(sum * 1e6);
    ++n;
  }
  r = {n, checksum, errors};
}

void LibraryTask(TaskRecord& r) {
  std::uint64_t checksum = 0, errors = 0;
  std::uint64_t n = 0;
  while (!stopping.load(std::memory_order_relaxed)) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(n * 7919));
    std::string copy(text);
    auto* block = static_cast<char*>(std::malloc(copy.size() + 1));
    std::memcpy(block, copy.c_str(), copy.size() + 1);
    errno = 0;
    const unsigned long long back = std::strtoull(block, nullptr, 10);
    if (back != n * 7919 || errno != 0) ++errors;
    std::free(block);
    errno = 0;
    // The number is past the range of long, so strtol sets errno to ERANGE.
    std::strtol("99999999999999999999999", nullptr, 10);
    const int mine = errno;
    // Gives the timer a chance to switch here. The other library tasks set errno to 0 on the same
    // host thread, so ERANGE survives only if errno is kept for each task.
    Spin(200);
    if (mine != ERANGE || errno != ERANGE) ++errors;
    checksum += back;
    ++n;
  }
  r = {n, checksum, errors};
}

[[noreturn]] void ThrowDeep(int depth, std::uint64_t value) {
  if (depth == 0) throw std::runtime_error(std::to_string(value));
  ThrowDeep(depth - 1, value);
}

void ExceptionTask(TaskRecord& r) {
  std::uint64_t checksum = 0, errors = 0;
  std::uint64_t n = 0;
  while (!stopping.load(std::memory_order_relaxed)) {
    try {
      // The depth runs from 0 to 7, so the unwinding crosses a varying number of frames: n = 13
      // recurses five times and then throws "13".
      ThrowDeep(int(n % 8), n);
    } catch (const std::runtime_error& e) {
      // Invites a switch while an exception is being handled. The C++ run time keeps its caught
      // exceptions for each host thread, so another task's throw must not change which one the
      // bare throw below raises again.
      Spin(100);
      try {
        throw;
      } catch (const std::exception& again) {
        if (std::strtoull(again.what(), nullptr, 10) != n) ++errors;
      }
      if (std::uncaught_exceptions() != 0) ++errors;
    }
    checksum += n;
    ++n;
  }
  r = {n, checksum, errors};
}

void StressTask(std::uintptr_t index) {
  TaskRecord& r = records[index];
  // Twelve tasks make three of each kind.
  switch (index % 4) {
    case 0: SpinTask(r); break;
    case 1: FloatTask(r); break;
    case 2: LibraryTask(r); break;
    default: ExceptionTask(r); break;
  }
}

std::uint64_t ExpectedChecksum(int index, std::uint64_t rounds) {
  std::uint64_t sum = 0;
  switch (index % 4) {
    case 0: {
      std::uint64_t v = 1;
      for (std::uint64_t i = 0; i < rounds; ++i) v = Lcg(v);
      return v;
    }
    case 1: {
      // The sum must be formed in FloatTask's mode to match it exactly; the mode goes back to
      // nearest before the return, as this runs in the main task.
      std::fesetround(FE_UPWARD);
      volatile double one = 1.0;
      double s = 0;
      for (int k = 1; k <= 64; ++k) s += one / double(k);
      const std::uint64_t each = std::uint64_t(s * 1e6);
      std::fesetround(FE_TONEAREST);
      return each * rounds;
    }
    case 2:
      // Three rounds give 0 + 7919 + 15838 = 23757.
      for (std::uint64_t i = 0; i < rounds; ++i) sum += i * 7919;
      return sum;
    default:
      // The sum of 0 to rounds - 1: four rounds give 6.
      return rounds * (rounds - 1) / 2;
  }
}

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

TEST(Stress, EveryChecksumHoldsUnderTwoInterruptSources) {
  pc::CpuPowerOn(false);
  cputest::ResetTasks();
  pc::SetVectorEntry(0x08, &cputest::TimerPreempts);
  pc::SetVectorEntry(0x08 + 3, [](pc::Registers&) {
    ++deviceInterrupts;
    pc::OutPort(0x20, 0x20);
  });
  // Slot 0 is the main task, so record i belongs to task i + 1; that is why the wait for the end
  // counts from 1 to TaskCount.
  for (int i = 0; i < TaskCount; ++i) cputest::Spawn(&StressTask, std::uintptr_t(i));
  std::atomic<bool> deviceStop{false};
  std::thread device([&deviceStop] {
    pc::BlockSignalsInThisThread();
    const timespec pause{0, 50'000};
    while (!deviceStop.load()) {
      pc::RaiseIrq(3);
      clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    }
  });
  // Counter 0, low byte then high byte, square wave. The divisor 0x04A9 is 1193, and 1193182 Hz /
  // 1193 is about 1000 Hz.
  pc::OutPort(0x43, 0x36);
  pc::OutPort(0x40, 0xA9);  // 1193: about 1 kHz
  pc::OutPort(0x40, 0x04);
  // Until now TimerPreempts has only acknowledged its interrupt, so no task has run yet.
  cputest::SetPreemption(true);

  const double end = Seconds() + RunSeconds;
  while (Seconds() < end) pc::HaltUntilInterrupt();
  stopping = true;
  bool all = false;
  while (!all) {
    // The main task halts between checks. The records are complete only once every task has seen
    // stopping and returned.
    pc::HaltUntilInterrupt();
    all = true;
    for (int i = 1; i <= TaskCount; ++i) all = all && cputest::TaskFinished(i);
  }
  deviceStop = true;
  device.join();
  cputest::SetPreemption(false);

  for (int i = 0; i < TaskCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(records[i].rounds, 0u);
    EXPECT_EQ(records[i].errors, 0u);
    EXPECT_EQ(records[i].checksum, ExpectedChecksum(i, records[i].rounds));
  }
  const pc::InterruptCounts counts = pc::GetInterruptCounts();
  EXPECT_GT(deviceInterrupts.load(), 1000u);
  // Three seconds at 1 kHz make about 3000 ticks, so the bound leaves room for a slow host.
  EXPECT_GT(pc::TimerTicksRaised(), 1000u);
  std::printf("delivered %llu, deferred %llu, in place %llu, nested %llu, device %llu, ticks %llu\n",
              static_cast<unsigned long long>(counts.delivered),
              static_cast<unsigned long long>(counts.deferred),
              static_cast<unsigned long long>(counts.takenInPlace),
              static_cast<unsigned long long>(counts.takenNested),
              static_cast<unsigned long long>(deviceInterrupts.load()),
              static_cast<unsigned long long>(pc::TimerTicksRaised()));
  pc::CpuPowerOff();
}

}  // namespace
