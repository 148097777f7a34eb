// How the processor ends the program: the run time installs its halt and run-time error,
// and tells whether the program is already ending. The processor calls them from its halt
// request, its fault handler and a task that ends by an exception.
#pragma once

namespace pc {

struct RunTimeHooks {
  // End the program with an exit code, through the exit chain. Must not return.
  void (*halt)(int exitCode);
  // End the program with a run-time error (its message, exit code = code). Must not return.
  void (*runTimeError)(int code);
  // True once the program has started ending: a fault then ends the process at once.
  // May be null (nothing is ending until a halt).
  bool (*programEnding)();
};

// Install the hooks (copied). Without them a halt or a run-time error is a fatal error of
// the processor: a message on standard error naming what was missing, then abort().
void InstallRunTimeHooks(const RunTimeHooks& hooks);

}  // namespace pc
