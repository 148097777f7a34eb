// Throughput of a pipe between two tasks, beside a Linux pipe between two threads, in one
// run. Both move 128 bytes per write. The benchmarks run inside the virtual PC's main
// task, so the task pipe's reader is a real kernel task; the Linux pipe's reader is a host
// thread that takes no interrupts, on a core of its own or, pinned, on the writer's core as
// every task shares one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "bench/compare/harness.h"
#include "kernel/kernel.h"
#include "pipe/pipe.h"
#include "port/runtime/text.h"

namespace {

constexpr int Transfer = 128;

rt::TextRec TaskOut, TaskIn;
volatile long BytesReceived = 0;

// The reader calls the file's in-out function directly: what is measured is the pipe,
// not the character-by-character text reading above it.
void Reader(kernel::TaskParam) {
  for (;;) {
    TaskIn.inOutFunction(TaskIn);
    BytesReceived = BytesReceived + TaskIn.bufferEnd;
  }
}

// Once per process: Google Benchmark calls a benchmark several times while it settles
// the iteration count.
void BindTaskPipe() {
  static bool bound = false;
  if (bound) return;
  bound = true;
  oxpipe::AssignPipe(TaskOut, "BENCH", 1024, 0, false);
  oxpipe::AssignPipe(TaskIn, "BENCH", 1024, 0, false);
  rt::RewriteText(TaskOut);
  rt::ResetText(TaskIn);
  kernel::CreateTask(Reader, 0, kernel::Pri_User, 4096);
}

void BM_TaskToTaskPipe(benchmark::State& state) {
  BindTaskPipe();
  for (auto _ : state) {
    std::memset(TaskOut.bufferPtr, 'x', Transfer);
    TaskOut.bufferPos = Transfer;
    TaskOut.inOutFunction(TaskOut);
  }
  state.SetBytesProcessed(state.iterations() * Transfer);
}
BENCHMARK(BM_TaskToTaskPipe)->UseRealTime();

void BM_LinuxPipeBetweenThreads(benchmark::State& state) {
  const bool pinned = state.range(0) != 0;
  int fds[2];
  if (pipe(fds) != 0) {
    state.SkipWithError("pipe(2) failed");
    return;
  }
  std::thread reader = bench::StartHostThread(
      [fd = fds[0]] {
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
      },
      pinned);
  if (pinned) bench::PinThisThread();
  char block[Transfer];
  std::memset(block, 'x', sizeof block);
  for (auto _ : state) {
    if (write(fds[1], block, sizeof block) != Transfer) state.SkipWithError("short write");
  }
  close(fds[1]);
  reader.join();
  close(fds[0]);
  if (pinned) bench::UnpinThisThread();
  state.SetBytesProcessed(state.iterations() * Transfer);
}
BENCHMARK(BM_LinuxPipeBetweenThreads)->ArgName("pinned")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
