// A voluntary switch there and back: the main task and a partner of the same priority
// passing the processor through Reschedule, beside a Boost.Context fiber resumed and
// jumping back. Reschedule also carries the per-task processor state, the stack check, the
// slice accounting and the choice of the next task, which a bare context jump does not.
// Run it pinned to one core (taskset) for figures that do not depend on where the host puts
// the process.
#include <benchmark/benchmark.h>

#include <boost/context/fiber.hpp>

#include "kernel/kernel.h"

namespace {

using namespace kernel;

void Yielder(TaskParam) {
  for (;;) Reschedule();
}

bool StartYielder() {
  static TaskNo yielder = 0;
  if (yielder <= 0) yielder = CreateTask(Yielder, 0, MyPriority(), 4096);
  return yielder > 0;
}

void BM_RescheduleThereAndBack(benchmark::State& state) {
  if (!StartYielder()) {
    state.SkipWithError("no memory for the partner task");
    return;
  }
  for (auto _ : state) Reschedule();  // to the partner, which hands straight back
  state.SetItemsProcessed(state.iterations() * 2);  // switches
}
BENCHMARK(BM_RescheduleThereAndBack);

namespace context = boost::context;

void BM_BoostContextThereAndBack(benchmark::State& state) {
  bool stop = false;
  context::fiber partner{[&stop](context::fiber&& back) {
    while (!stop) back = std::move(back).resume();
    return std::move(back);
  }};
  for (auto _ : state) partner = std::move(partner).resume();
  stop = true;
  partner = std::move(partner).resume();  // the fiber returns and is done
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_BoostContextThereAndBack);

}  // namespace
