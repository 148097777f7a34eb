// Shared pieces of the comparison benchmarks: the program's own options, the core that
// single-core comparisons run on, host threads that stay out of the virtual PC's way, and
// sample statistics.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace bench {

// Options beyond Google Benchmark's own (see Usage in machine_main.cpp).
struct Options {
  double serialSeconds = 30;  // length of the serial run
  double idleSeconds = 10;    // length of the idle-program run
};
const Options& GetOptions();

// The task's side and the host's side of a single-core comparison run on one core, so
// that neither gains from a second one: the highest-numbered core this process may use.
int ComparisonCore();
void PinThisThread();
// Undo PinThisThread: the process's whole set of cores again.
void UnpinThisThread();

// A host thread that blocks every signal of the virtual PC, as every thread but the CPU
// must; pinned to ComparisonCore() when asked.
std::thread StartHostThread(std::function<void()> body, bool pinned);

// Monotonic nanoseconds from the vDSO; cheap enough for per-sample stamps.
std::int64_t NowNanoseconds();

// The p-th percentile (0..100, nearest rank) of samples, which it sorts.
double Percentile(std::vector<double>& samples, double p);

}  // namespace bench
