// Throughput of a pipe between two tasks, beside a Linux pipe between two threads, in one
// run. Both move 128 bytes per write. The benchmarks run inside the virtual PC's main
// task, so the task pipe's reader is a real kernel task; the Linux pipe's reader is a host
// thread that takes no interrupts.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "kernel/kernel.h"
#include "memguard/heapguard.h"
#include "pipe/internal.h"
#include "platform/host/machine.h"
#include "platform/runtime/program.h"
#include "platform/runtime/text.h"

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

void BM_TaskToTaskPipe(benchmark::State& state) {
  for (auto _ : state) {
    std::memset(TaskOut.bufferPtr, 'x', Transfer);
    TaskOut.bufferPos = Transfer;
    TaskOut.inOutFunction(TaskOut);
  }
  state.SetBytesProcessed(state.iterations() * Transfer);
}
BENCHMARK(BM_TaskToTaskPipe);

// The reader thread must not take the virtual PC's signals: they belong to the CPU thread.
std::thread StartQuietThread(int fd) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::thread reader([fd] {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return reader;
}

void BM_LinuxPipeBetweenThreads(benchmark::State& state) {
  int fds[2];
  if (pipe(fds) != 0) {
    state.SkipWithError("pipe(2) failed");
    return;
  }
  std::thread reader = StartQuietThread(fds[0]);
  char block[Transfer];
  std::memset(block, 'x', sizeof block);
  for (auto _ : state) {
    if (write(fds[1], block, sizeof block) != Transfer) state.SkipWithError("short write");
  }
  close(fds[1]);
  reader.join();
  close(fds[0]);
  state.SetBytesProcessed(state.iterations() * Transfer);
}
BENCHMARK(BM_LinuxPipeBetweenThreads);

int Argc = 0;
char** Argv = nullptr;

void BenchBody() {
  kernel::InitKernel();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
  oxpipe::AssignPipe(TaskOut, "BENCH", 1024, 0, false);
  oxpipe::AssignPipe(TaskIn, "BENCH", 1024, 0, false);
  rt::RewriteText(TaskOut);
  rt::ResetText(TaskIn);
  kernel::CreateTask(Reader, 0, kernel::Pri_User, 4096);
  benchmark::Initialize(&Argc, Argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

}  // namespace

int main(int argc, char** argv) {
  Argc = argc;
  Argv = argv;
  pc::MachineConfig config;
  config.display = pc::Display::None;
  return rt::RunProgram(config, BenchBody);
}
