// The costs the dispatcher and the devices pay: a stack switch there and back (beside a
// Boost.Context jump, the usual yardstick), and an interrupt round trip (beside a bare host
// signal).
#include <benchmark/benchmark.h>
#include <boost/context/detail/fcontext.hpp>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "port/machine/cpu.h"
#include "virtualpc/cpu/diagnostics.h"
#include "virtualpc/cpu/power.h"
#include "port/machine/stack.h"
#include "virtualpc/devices/interrupt_hardware.h"
#include "virtualpc/devices/pic.h"
#include "virtualpc/devices/pit.h"
#include "virtualpc/devices/ports.h"

namespace {

constexpr std::size_t StackBytes = 64 * 1024;

struct Machine {
  Machine() {
    pc::ConnectInterruptHardware();
    pc::CpuPowerOn(true);
  }
  ~Machine() { pc::CpuPowerOff(); }
};

// --- Switches ----------------------------------------------------------------------

alignas(16) unsigned char otherStack[StackBytes];
pc::StackPos slot = nullptr;
void ReturnAtOnce() {}

void OxbowSwitchThereAndBack(benchmark::State& state) {
  Machine machine;
  pc::DisableInterrupts();
  for (auto _ : state) pc::SwitchStacks(&slot, otherStack + StackBytes, &ReturnAtOnce);
  pc::EnableInterrupts();
}
BENCHMARK(OxbowSwitchThereAndBack);

namespace fiber = boost::context::detail;

void Bounce(fiber::transfer_t from) {
  for (;;) from = fiber::jump_fcontext(from.fctx, nullptr);
}

void BoostJumpThereAndBack(benchmark::State& state) {
  fiber::fcontext_t other = fiber::make_fcontext(otherStack + StackBytes, StackBytes, &Bounce);
  for (auto _ : state) other = fiber::jump_fcontext(other, nullptr).fctx;
}
BENCHMARK(BoostJumpThereAndBack);

// --- Interrupts --------------------------------------------------------------------

// A signal to this thread made from Oxbow's own code (the system call instruction is ours,
// so the interrupt is taken where it lands rather than deferred as from the C library).
void SignalSelf(int signalNumber) {
  static const long process = getpid();
  static const long thread = syscall(SYS_gettid);
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "0"(long(SYS_tgkill)), "D"(process), "S"(thread), "d"(long(signalNumber))
               : "rcx", "r11", "memory");
  benchmark::DoNotOptimize(result);
}

volatile int served = 0;
void CountAndAcknowledge(pc::Registers&) {
  served = served + 1;
  pc::OutPort(0x20, 0x20);
}

void InterruptRoundTripBySignal(benchmark::State& state) {
  Machine machine;
  pc::SetVectorEntry(0x08 + 3, &CountAndAcknowledge);
  for (auto _ : state) {
    pc::PicSetRequest(3);
    SignalSelf(pc::IntrSignal());
  }
  if (pc::GetInterruptCounts().delivered < std::uint64_t(state.iterations())) state.SkipWithError("interrupts lost");
}
BENCHMARK(InterruptRoundTripBySignal);

void InterruptRoundTripOnTheCpu(benchmark::State& state) {
  Machine machine;
  pc::SetVectorEntry(0x08 + 3, &CountAndAcknowledge);
  for (auto _ : state) pc::RaiseIrq(3);
}
BENCHMARK(InterruptRoundTripOnTheCpu);

volatile int rawSignals = 0;
void RawHandler(int) { rawSignals = rawSignals + 1; }

void RawHostSignalRoundTrip(benchmark::State& state) {
  struct sigaction action{};
  action.sa_handler = &RawHandler;
  sigaction(SIGUSR1, &action, nullptr);
  for (auto _ : state) SignalSelf(SIGUSR1);
  signal(SIGUSR1, SIG_DFL);
}
BENCHMARK(RawHostSignalRoundTrip);

}  // namespace

BENCHMARK_MAIN();
