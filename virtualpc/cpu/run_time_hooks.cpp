// The run time's ways out, as the processor calls them. A processor without a run time
// (its own tests install stand-ins) cannot end a program: that is a fatal error, said
// plainly, rather than a call through a null pointer.
#include "virtualpc/cpu/run_time_hooks.h"

#include <unistd.h>

#include <cstdlib>

#include "virtualpc/cpu/core.h"

namespace pc {

namespace {

RunTimeHooks hooks{nullptr, nullptr, nullptr};

// Async-signal-safe: the fault path ends here too.
[[noreturn]] void Fatal(const char* message) {
  constexpr char prefix[] = "oxbow processor: ";
  std::size_t length = 0;
  while (message[length] != '\0') ++length;
  if (write(STDERR_FILENO, prefix, sizeof prefix - 1) < 0 || write(STDERR_FILENO, message, length) < 0) {
    // Nothing more can be said.
  }
  std::abort();
}

}  // namespace

void InstallRunTimeHooks(const RunTimeHooks& installed) { hooks = installed; }

namespace core {

void HaltProgram(int exitCode) {
  if (hooks.halt == nullptr) Fatal("halt with no run time installed (pc::InstallRunTimeHooks)\n");
  hooks.halt(exitCode);
  Fatal("the run time's halt returned\n");
}

void RaiseRunTimeError(int code) {
  if (hooks.runTimeError == nullptr) {
    Fatal("run-time error with no run time installed (pc::InstallRunTimeHooks)\n");
  }
  hooks.runTimeError(code);
  Fatal("the run time's run-time error returned\n");
}

bool ProgramEnding() { return hooks.programEnding != nullptr && hooks.programEnding(); }

}  // namespace core

}  // namespace pc
