#include "bench/compare/harness.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "virtualpc/cpu/power.h"

namespace bench {

namespace {

cpu_set_t AllowedCores() {
  static const cpu_set_t allowed = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return set;
  }();
  return allowed;
}

void SetAffinity(pthread_t thread, const cpu_set_t& set) {
  pthread_setaffinity_np(thread, sizeof set, &set);
}

}  // namespace

// One of the allowed cores, chosen by the process id: concurrent copies of the benchmark (or
// of other programs pinned the same way) then spread over the cores instead of all landing
// on the last one.
int ComparisonCore() {
  static const int chosen = [] {
    const cpu_set_t allowed = AllowedCores();
    const int count = CPU_COUNT(&allowed);
    if (count == 0) return 0;
    int wanted = int(getpid() % count);
    for (int core = 0; core < CPU_SETSIZE; ++core) {
      if (CPU_ISSET(core, &allowed) && wanted-- == 0) return core;
    }
    return 0;
  }();
  return chosen;
}

void PinThisThread() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(ComparisonCore(), &one);
  SetAffinity(pthread_self(), one);
}

void UnpinThisThread() { SetAffinity(pthread_self(), AllowedCores()); }

std::thread StartHostThread(std::function<void()> body, bool pinned) {
  return std::thread([body = std::move(body), pinned] {
    pc::BlockSignalsInThisThread();
    if (pinned) PinThisThread();
    body();
  });
}

std::int64_t NowNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double Percentile(std::vector<double>& samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  auto rank = std::size_t(std::ceil(p / 100 * double(samples.size())));
  rank = std::clamp<std::size_t>(rank, 1, samples.size());
  return samples[rank - 1];
}

}  // namespace bench
