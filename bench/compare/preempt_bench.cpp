// Timer preemption: from the moment the host timer fires IRQ 0 until another task runs,
// while the running task spins in a loop with no calls. Beside it the raw host signal
// round trip on the same thread: a host timer's signal interrupting the same kind of loop
// and the loop seeing its handler's mark. Both count from the timer's deadline.
//
// The two are sampled in turn, so that both meet the same moods of the host (on a virtual
// machine its timer latency drifts by tens of microseconds from one second to the next).
// Each sample arms its timer just before spinning (the 8253's divisor written again, or
// timer_settime), so the deadline is the stamp taken before arming plus one period; the
// stamp precedes the real arming by a fraction of a microsecond on both sides.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "bench/compare/harness.h"
#include "kernel/kernel.h"
#include "virtualpc/devices/pit.h"

namespace {

using namespace kernel;

constexpr int Samples = 3000;
// 64 times the standard rate: a period of 1024 timer counts, about 858 us.
constexpr std::uint16_t TickMultiplier = 64;

double PeriodNanoseconds() { return double(pc::TimerDivisor()) * 1e9 / pc::TimerInputHz; }

// --- Kernel: a spinning task preempted by the timer ------------------------------------

volatile bool Armed = false;
volatile std::uint32_t Stamps = 0;
volatile std::int64_t SwitchedInAt = 0;
volatile std::int64_t TimerHandlerAt = 0;
pc::InterruptHandler KernelTimerInterrupt = nullptr;

// Passes the processor straight back, except when a sample is armed: then the tick that
// brought it here is the one being measured.
void Stamper(TaskParam) {
  for (;;) {
    if (Armed) {
      SwitchedInAt = bench::NowNanoseconds();
      Armed = false;
      Stamps = Stamps + 1;
    }
    Reschedule();
  }
}

// In front of the kernel's handler of interrupt 08h, to split the figure into the host's
// and the virtual PC's delivery and the kernel's own part.
void StampTimerInterrupt(pc::Registers& r) {
  TimerHandlerAt = bench::NowNanoseconds();
  KernelTimerInterrupt(r);
}

struct KernelSample {
  double preemption;  // deadline to the other task running
  double delivery;    // deadline to the kernel's timer handler
};

KernelSample SampleKernel() {
  const std::uint32_t before = Stamps;
  const std::int64_t armedAt = bench::NowNanoseconds();
  SetTickRate(TickMultiplier);  // restarts the period: the next tick is one period away
  const double period = PeriodNanoseconds();
  Armed = true;
  while (Stamps == before) {
  }
  SetTickRate(1);  // the next tick far away, out of the host sample's way
  return {double(SwitchedInAt - armedAt) - period, double(TimerHandlerAt - armedAt) - period};
}

// --- Host: the same loop interrupted by a timer's signal --------------------------------

volatile sig_atomic_t Fired = 0;
void MarkFired(int) { Fired = 1; }

// A signal of its own, past the two the virtual PC uses.
int HostSignal() { return SIGRTMIN + 4; }

class HostTimer {
 public:
  HostTimer() {
    struct sigaction action{};
    action.sa_handler = &MarkFired;
    action.sa_flags = SA_RESTART;
    sigaction(HostSignal(), &action, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = HostSignal();
    event._sigev_un._tid = pid_t(syscall(SYS_gettid));
    ok_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
  }
  ~HostTimer() {
    if (ok_) timer_delete(timer_);
    signal(HostSignal(), SIG_DFL);
  }
  bool ok() const { return ok_; }

  // Armed and afterwards slowed down exactly as the 8253 is on the kernel's side: periodic,
  // then put back to the standard rate, so both timers lead the same life.
  double Sample(std::int64_t period) {
    Fired = 0;
    const std::int64_t deadline = bench::NowNanoseconds() + period;
    Arm(deadline, period);
    while (!Fired) {
    }
    const double latency = double(bench::NowNanoseconds() - deadline);
    const std::int64_t standard = StandardPeriod();
    Arm(bench::NowNanoseconds() + standard, standard);
    return latency;
  }

 private:
  void Arm(std::int64_t first, std::int64_t period) {
    itimerspec spec{};
    spec.it_value.tv_sec = time_t(first / 1'000'000'000);
    spec.it_value.tv_nsec = long(first % 1'000'000'000);
    spec.it_interval.tv_sec = time_t(period / 1'000'000'000);
    spec.it_interval.tv_nsec = long(period % 1'000'000'000);
    timer_settime(timer_, TIMER_ABSTIME, &spec, nullptr);
  }
  static std::int64_t StandardPeriod() { return std::int64_t(65536 * 1e9 / pc::TimerInputHz); }

  timer_t timer_{};
  bool ok_ = false;
};

// --- Both, in turn ----------------------------------------------------------------------

void ReportMicroseconds(benchmark::State& state, const char* name, std::vector<double>& ns,
                        double p) {
  state.counters[name] = bench::Percentile(ns, p) / 1000;
}

void BM_TimerPreemption(benchmark::State& state) {
  if (pc::DeterministicTimer()) {
    state.SkipWithError("needs --timer realtime");
    return;
  }
  HostTimer host;
  const std::uint8_t oldSlice = Slice, oldLimit = SliceLimit;
  SetSlice(1, oldLimit);  // every tick with another task ready is a switch
  const TaskNo stamper = CreateTask(Stamper, 0, MyPriority(), 4096);
  if (!host.ok() || stamper <= 0) {
    state.SkipWithError("no host timer or no memory for the partner task");
    return;
  }
  KernelTimerInterrupt = pc::VectorEntry(0x08);
  pc::SetVectorEntry(0x08, StampTimerInterrupt);
  const auto hostPeriod = std::int64_t(double(65536 / TickMultiplier) * 1e9 / pc::TimerInputHz);
  std::vector<double> preemption, delivery, signal;
  int late = 0;  // switches that waited for a later tick
  for (auto _ : state) {
    const KernelSample k = SampleKernel();
    if (k.preemption > double(hostPeriod) / 2) ++late;
    preemption.push_back(k.preemption);
    delivery.push_back(k.delivery);
    signal.push_back(host.Sample(hostPeriod));
    state.SetIterationTime(k.preemption > 0 ? k.preemption / 1e9 : 0);
  }
  pc::SetVectorEntry(0x08, KernelTimerInterrupt);
  KillTask(stamper);
  SetSlice(oldSlice, oldLimit);
  ReportMicroseconds(state, "p50_us", preemption, 50);
  ReportMicroseconds(state, "p99_us", preemption, 99);
  ReportMicroseconds(state, "handler_p50_us", delivery, 50);
  ReportMicroseconds(state, "handler_p99_us", delivery, 99);
  ReportMicroseconds(state, "host_p50_us", signal, 50);
  ReportMicroseconds(state, "host_p99_us", signal, 99);
  state.counters["late"] = late;
}
BENCHMARK(BM_TimerPreemption)->Iterations(Samples)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
