// The wiring of the processor's tests: the 8259 and 8253 models, and stand-ins for the run
// time's ways out that report how and where the program ended, through the exit code and
// standard error. Installed before any test runs, so every test's power-on finds them.
#include <unistd.h>

#include <cstdio>

#include "virtualpc/cpu/diagnostics.h"
#include "virtualpc/cpu/run_time_hooks.h"
#include "virtualpc/devices/interrupt_hardware.h"
#include "port/machine/stack.h"
#include "tests/virtualpc/cpu/harness.h"

namespace {

void Halt(int exitCode) {
  std::fprintf(stderr, "halt %d nesting %d\n", exitCode, pc::SignalNesting());
  std::fflush(stderr);
  _exit(exitCode);
}

void RunTimeError(int code) {
  std::fprintf(stderr, "run-time error %d%s\n", code,
               cputest::OnAnyTaskStack(pc::CurrentStackPointer()) ? " on a task stack" : "");
  std::fflush(stderr);
  _exit(code);
}

const bool wired = [] {
  pc::ConnectInterruptHardware();
  pc::InstallRunTimeHooks({&Halt, &RunTimeError, nullptr});
  return true;
}();

}  // namespace
