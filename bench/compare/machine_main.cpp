// The comparison benchmark program. Each benchmark runs inside the virtual PC's main task,
// beside its host baseline in the same process. A booted machine and the kernel's tables
// exist once per process and some benchmarks leave tasks or timer entries behind, so
// scripts/bench.sh runs each family in a process of its own (--benchmark_filter).
//
// Usage: oxbow_bench [--benchmark_* ...] [--timer realtime|deterministic] [--serial1 SPEC]
//                    [--serial-seconds S] [--idle-seconds S]
#include <benchmark/benchmark.h>

#include <CLI/CLI.hpp>

#include "bench/compare/harness.h"
#include "kernel/kernel.h"
#include "virtualpc/host/power_switch.h"
#include "virtualpc/runtime/run_program.h"
#include "memguard/heapguard.h"
#include "pipe/pipe.h"
#include "serial/comdrv.h"

namespace bench {

namespace {
Options options;
}  // namespace

const Options& GetOptions() { return options; }

namespace {

// The units start in the order every program of the toolkit starts them.
void MainBlock() {
  kernel::InitKernel();
  comdrv::InitComDrv();
  memguard::InstallHeapGuard();
  oxpipe::InitPipeUnit();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);  // takes its own --benchmark_* flags out of argv
  CLI::App app{"Oxbow's kernel and units beside the host facilities a user would pick",
               "oxbow_bench"};
  std::string timer = "realtime";
  pc::MachineConfig config;
  app.add_option("--timer", timer, "realtime, or deterministic for the tick-cost benchmarks")
      ->check(CLI::IsMember({"realtime", "deterministic"}));
  app.add_option("--serial1", config.serial1, "COM1's backend (pty for the serial benchmark)");
  app.add_option("--serial-seconds", bench::options.serialSeconds, "length of the serial run")
      ->check(CLI::PositiveNumber);
  app.add_option("--idle-seconds", bench::options.idleSeconds, "length of the idle run")
      ->check(CLI::PositiveNumber);
  CLI11_PARSE(app, argc, argv);
  config.deterministicTimer = timer == "deterministic";
  return rt::RunProgram(config, bench::MainBlock);
}
