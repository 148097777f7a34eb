// A hand-off between two parties, one signalling and the other waiting, there and back:
// two kernel tasks through semaphores, beside two host threads through a futex and through
// a mutex and condition variable. The host threads are pinned to one core, as every task
// shares one processor; each hand-off is then a real switch on both sides.
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "bench/compare/harness.h"
#include "kernel/kernel.h"

namespace {

using namespace kernel;

// --- Kernel tasks ---------------------------------------------------------------------

Semaphore Ping = nullptr;  // main task to partner
Semaphore Pong = nullptr;  // partner to main task

void Ponger(TaskParam) {
  for (;;) {
    SemWait(Ping);
    SemSignal(Pong);
  }
}

// Both semaphores start closed; the partner, once created, waits on Ping at once.
bool StartPonger() {
  if (Ping != nullptr) return true;
  if (CreateSem(Ping) != SemOK || CreateSem(Pong) != SemOK) return false;
  SemClear(Ping);
  SemClear(Pong);
  return CreateTask(Ponger, 0, Pri_User, 4096) > 0;
}

void BM_SemaphoreHandOff(benchmark::State& state) {
  if (!StartPonger()) {
    state.SkipWithError("no memory for the partner task");
    return;
  }
  for (auto _ : state) {
    SemSignal(Ping);
    SemWait(Pong);
  }
  state.SetItemsProcessed(state.iterations() * 2);  // hand-offs
}
BENCHMARK(BM_SemaphoreHandOff);

// --- Host threads ---------------------------------------------------------------------

// Whose turn it is: 0 the benchmark's thread, 1 the partner, 2 the partner should stop.
std::atomic<int> Turn{0};

void FutexWait(std::atomic<int>& word, int whileValue) {
  while (word.load() == whileValue) {
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, whileValue, nullptr, nullptr, 0);
  }
}

void FutexHandTo(std::atomic<int>& word, int value) {
  word.store(value);
  syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void BM_FutexHandOffPinned(benchmark::State& state) {
  Turn.store(0);
  std::thread partner = bench::StartHostThread(
      [] {
        for (;;) {
          FutexWait(Turn, 0);
          if (Turn.load() == 2) return;
          FutexHandTo(Turn, 0);
        }
      },
      true);
  bench::PinThisThread();
  for (auto _ : state) {
    FutexHandTo(Turn, 1);
    FutexWait(Turn, 1);
  }
  FutexHandTo(Turn, 2);
  partner.join();
  bench::UnpinThisThread();
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_FutexHandOffPinned)->UseRealTime();

struct Baton {
  std::mutex lock;
  std::condition_variable changed;
  int turn = 0;

  void HandTo(int next) {
    {
      std::lock_guard<std::mutex> held(lock);
      turn = next;
    }
    changed.notify_one();
  }
  int AwaitNot(int current) {
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return turn != current; });
    return turn;
  }
};

void BM_CondVarHandOffPinned(benchmark::State& state) {
  Baton baton;
  std::thread partner = bench::StartHostThread(
      [&baton] {
        while (baton.AwaitNot(0) != 2) baton.HandTo(0);
      },
      true);
  bench::PinThisThread();
  for (auto _ : state) {
    baton.HandTo(1);
    baton.AwaitNot(1);
  }
  baton.HandTo(2);
  partner.join();
  bench::UnpinThisThread();
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_CondVarHandOffPinned)->UseRealTime();

}  // namespace
