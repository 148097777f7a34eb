// A program on the kernel that ends the way OXBOW_ENDING names (normal, halt, error203,
// fault, abort, illegal (an invalid instruction), hostfault (a fault in a host thread of
// the platform's), wait: for a signal from outside, after creating OXBOW_READY_FILE). An exit procedure installed before the kernel's
// runs after it and reports, on standard output, each time it runs: how often, whether
// the timer is back at its standard rate and vector 08h back to the BIOS handler.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/kernel.h"
#include "port/machine/cpu.h"
#include "virtualpc/devices/pit.h"
#include "virtualpc/host/host_thread.h"
#include "port/runtime/exit.h"
#include "port/runtime/heap.h"
#include "port/runtime/program.h"
#include "port/runtime/text.h"

namespace {

const char* ending = "normal";
rt::ExitProcedure previousExit = nullptr;
pc::InterruptHandler biosTimer = nullptr;
int chainRuns = 0;

void ReportEnding() {
  ++chainRuns;
  rt::PrintLn("exit chain ran ", chainRuns, ": timer ", pc::TimerDivisor() == 65536 ? "standard" : "fast",
              ", vector 08h ", pc::VectorEntry(0x08) == biosTimer ? "restored" : "hooked", ", code ",
              rt::ExitCode());
  rt::ExitChainHead = previousExit;
}

void Ends(kernel::TaskParam) {
  if (std::strcmp(ending, "halt") == 0) rt::Halt(3);
  if (std::strcmp(ending, "error203") == 0) rt::HeapAllocate(std::size_t(rt::HeapTotalFree()) + 4096);
  if (std::strcmp(ending, "fault") == 0) {
    // An address in the never-mapped first page, but not null: the undefined-behaviour
    // sanitizer would end the program at a null store before the processor faults.
    volatile std::uintptr_t unmapped = 64;
    *reinterpret_cast<volatile int*>(unmapped) = 1;
  }
  if (std::strcmp(ending, "abort") == 0) std::abort();
  if (std::strcmp(ending, "illegal") == 0) __builtin_trap();
  if (std::strcmp(ending, "hostfault") == 0) {
    static pc::HostThread thread;
    thread.Start([](std::stop_token) {
      volatile std::uintptr_t unmapped = 64;
      *reinterpret_cast<volatile int*>(unmapped) = 1;
    });
    for (;;) kernel::Sleep(1);
  }
}

void Body() {
  if (const char* e = std::getenv("OXBOW_ENDING")) ending = e;
  biosTimer = pc::VectorEntry(0x08);
  previousExit = rt::ExitChainHead;
  rt::ExitChainHead = ReportEnding;
  kernel::InitKernel();
  kernel::SetTickRate(3);
  kernel::CreateTask(Ends, 0, 6, 2000);
  kernel::Sleep(2);
  if (std::strcmp(ending, "wait") == 0) {
    rt::PrintLn("ready");
    // Standard output may reach a pipe only at the end; the script waits for this file.
    if (const char* path = std::getenv("OXBOW_READY_FILE")) {
      if (std::FILE* f = std::fopen(path, "w")) std::fclose(f);
    }
    for (;;) kernel::Sleep(18);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"ending", "Ends as OXBOW_ENDING says."}, Body);
}
