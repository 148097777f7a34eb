// The run time's ending, for a build that has the processor but not yet the run time: the
// processor reports fatal faults through these.
#include <unistd.h>

#include <cstdio>

#include "platform/runtime/exit.h"

namespace rt {

[[noreturn]] void Halt(int exitCode) { _exit(exitCode); }

[[noreturn]] void RunTimeError(int code) {
  std::fprintf(stderr, "run-time error %d\n", code);
  _exit(code);
}

}  // namespace rt
