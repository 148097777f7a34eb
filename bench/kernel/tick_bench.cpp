// The cost of one processed timer tick, with pending timer entries and byte-change
// watches. Ticks are raised on the deterministic timer from the main task, so each one
// runs the whole path: interrupt entry, the scheduler stack, the tick services and the
// switch decision.
#include <benchmark/benchmark.h>

#include "kernel/internal.h"
#include "virtualpc/devices/pit.h"

using namespace kernel;

namespace {

// Entries far in the future, so none comes due while measuring; the list only grows.
int pendingEntries = 0;
volatile std::uint8_t neverDue;
void PendTimerEntries(int wanted) {
  for (; pendingEntries < wanted; ++pendingEntries) {
    SetFlagAlarm(&neverDue, 0x7FFFFFF0 - pendingEntries);
  }
}

// Tasks waiting on bytes that never change.
volatile std::uint8_t unchanged[MaxEventSlots + 1];
void Watches(TaskParam i) { EventWait(&unchanged[i]); }
void PendWatches(int wanted) {
  while (EventSlotCount < wanted) {
    CreateTask(Watches, EventSlotCount + 1, Pri_Kernel, 200);
    Reschedule();
  }
}

// TestTick raises a tick only on the deterministic timer; a real-time one would add its own.
bool DeterministicOrSkip(benchmark::State& state) {
  if (pc::DeterministicTimer()) return true;
  state.SkipWithError("needs --timer deterministic");
  return false;
}

void BM_TickWithTimerEntries(benchmark::State& state) {
  if (!DeterministicOrSkip(state)) return;
  PendTimerEntries(int(state.range(0)));
  for (auto _ : state) pc::TestTick();
}
BENCHMARK(BM_TickWithTimerEntries)->Arg(1)->Arg(1000);

void BM_TickWithWatches(benchmark::State& state) {
  if (!DeterministicOrSkip(state)) return;
  PendWatches(int(state.range(0)));
  for (auto _ : state) pc::TestTick();
}
BENCHMARK(BM_TickWithWatches)->Arg(0)->Arg(20);

}  // namespace
