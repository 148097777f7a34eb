// The run time's ending, for tests that boot only the processor: Halt and RunTimeError
// report how and where the program ended, through the exit code and standard error.
// Weak, so that a test linking the real run time gets the real one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/cpu/diagnostics.h"
#include "port/exit.h"
#include "tests/platform/cpu/harness.h"

namespace rt {

[[noreturn]] __attribute__((weak)) void Halt(int exitCode) {
  std::fprintf(stderr, "halt %d nesting %d\n", exitCode, pc::SignalNesting());
  std::fflush(stderr);
  _exit(exitCode);
}

[[noreturn]] __attribute__((weak)) void RunTimeError(int code) {
  std::fprintf(stderr, "run-time error %d%s\n", code,
               cputest::OnAnyTaskStack(pc::CurrentStackPointer()) ? " on a task stack" : "");
  std::fflush(stderr);
  _exit(code);
}

}  // namespace rt
