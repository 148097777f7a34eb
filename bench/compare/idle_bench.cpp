// Host processor time of an idle program: the main task asleep, so only the idle task is
// ready and the processor halts between ticks. Beside it a host thread that only wakes at
// the same standard rate of about 18.2 a second, the least any ticking program can cost.
// The program's figure is the whole process (every device thread included), the
// baseline's its own thread, both from getrusage.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdint>

#include "bench/compare/harness.h"
#include "kernel/kernel.h"
#include "virtualpc/devices/pit.h"

namespace {

std::int64_t CpuNanoseconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto nanoseconds = [](const timeval& t) {
    return std::int64_t(t.tv_sec) * 1'000'000'000 + std::int64_t(t.tv_usec) * 1000;
  };
  return nanoseconds(usage.ru_utime) + nanoseconds(usage.ru_stime);
}

void ReportCpu(benchmark::State& state, std::int64_t cpu, std::int64_t wall) {
  state.SetIterationTime(double(wall) / 1e9);
  state.counters["cpu_ms"] = double(cpu) / 1e6;
  state.counters["cpu_percent"] = 100.0 * double(cpu) / double(wall);
}

void BM_IdleProgram(benchmark::State& state) {
  if (pc::DeterministicTimer()) {
    state.SkipWithError("needs --timer realtime");
    return;
  }
  const auto ticks = std::int32_t(bench::GetOptions().idleSeconds * pc::TimerInputHz / 65536);
  for (auto _ : state) {
    const std::int64_t wallBefore = bench::NowNanoseconds();
    const std::int64_t cpuBefore = CpuNanoseconds(RUSAGE_SELF);
    kernel::Sleep(ticks);
    ReportCpu(state, CpuNanoseconds(RUSAGE_SELF) - cpuBefore,
              bench::NowNanoseconds() - wallBefore);
  }
}
BENCHMARK(BM_IdleProgram)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_HostTickingThread(benchmark::State& state) {
  const auto period = std::int64_t(65536 * 1e9 / pc::TimerInputHz);
  const auto wakeups = std::int64_t(bench::GetOptions().idleSeconds * 1e9) / period;
  for (auto _ : state) {
    std::int64_t cpu = 0, wall = 0;
    std::thread sleeper = bench::StartHostThread(
        [&] {
          const std::int64_t wallBefore = bench::NowNanoseconds();
          const std::int64_t cpuBefore = CpuNanoseconds(RUSAGE_THREAD);
          std::int64_t next = wallBefore;
          for (std::int64_t i = 0; i < wakeups; ++i) {
            next += period;
            const timespec at{time_t(next / 1'000'000'000), long(next % 1'000'000'000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
          }
          cpu = CpuNanoseconds(RUSAGE_THREAD) - cpuBefore;
          wall = bench::NowNanoseconds() - wallBefore;
        },
        false);
    sleeper.join();
    ReportCpu(state, cpu, wall);
  }
}
BENCHMARK(BM_HostTickingThread)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
