// Program start: machine, heap, run time, console, then the main block on the program's
// own stack; every way out ends in the exit path, which resumes the position saved here.
#include "virtualpc/runtime/run_program.h"

#include <cstdint>

#include "port/stack.h"
#include "port/exit.h"
#include "port/heap.h"
#include "virtualpc/runtime/run_state.h"

namespace rt {
namespace {

MainBlock mainBlock = nullptr;

void RunMainBlock() {
  mainBlock();
  Halt(0);
}

// Room left between RunProgram's saved position and the main block's first frame: the
// switch stores its registers and the per-task state just below the position.
constexpr std::uintptr_t SavedPositionRoom = 8192;

void* MainBlockStackTop() {
  auto sp = reinterpret_cast<std::uintptr_t>(pc::CurrentStackPointer());
  return reinterpret_cast<void*>((sp - SavedPositionRoom) & ~std::uintptr_t(15));
}

}  // namespace

int RunProgram(const pc::MachineConfig& config, MainBlock body) {
  mainBlock = body;
  BeginRun();
  pc::PowerOn(config);
  Run.machineOn = true;
  InitHeap(config.heapBytes);
  SaveStartupVectors();
  StartConsole();
  // The main block continues this thread's stack below the saved position, so it runs on
  // the program's own stack as the main task must, and ends only through Halt.
  pc::SwitchStacks(&Run.resumeProgram, MainBlockStackTop(), RunMainBlock);
  Run.resumeProgram = nullptr;
  return ExitCode();
}

int ProgramMain(int argc, char** argv, const ProgramInfo& info, MainBlock body) {
  pc::MachineConfig config;
  int exitCode = 0;
  if (!pc::ParseMachineOptions(argc, argv, info.name, info.description, config, &exitCode)) return exitCode;
  return RunProgram(config, body);
}

}  // namespace rt
