// Program start on the virtual PC: options, machine, heap, run time, console, then the
// main block on the program's own stack; every way out ends in the machine's last step
// (ending.cpp), which resumes the position saved here.
#include "virtualpc/runtime/run_program.h"

#include <sys/mman.h>

#include <cstdint>

#include "port/machine/cpu.h"
#include "port/machine/stack.h"
#include "port/runtime/exit.h"
#include "runtime/start.h"
#include "virtualpc/cpu/run_time_hooks.h"
#include "virtualpc/runtime/ending.h"

namespace rt {
namespace {

MainBlock mainBlock = nullptr;

// The machine powers on with interrupts held; the program starts with them on, and a halt
// asked for during the start is taken here.
void RunMainBlock() {
  pc::EnableInterrupts();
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

// The heap's arena, mapped once per process and mapped anew when a run asks for a
// different size; from then on no heap call asks the host for memory.
void* arena = nullptr;
std::size_t arenaBytes = 0;

void* Arena(std::size_t bytes) {
  if (arena && arenaBytes == bytes) return arena;
  if (arena) munmap(arena, arenaBytes);
  arena = nullptr;
  arenaBytes = 0;
  if (bytes == 0) return nullptr;
  void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  arena = m;
  arenaBytes = bytes;
  return arena;
}

}  // namespace

int RunProgram(const pc::MachineConfig& config, MainBlock body) {
  mainBlock = body;
  BeginRun(VirtualPcServices());
  // The processor's halt request, its faults and a task's unhandled exception end here.
  pc::InstallRunTimeHooks({&Halt, &RunTimeError, &ProgramEnding});
  pc::PowerOn(config);
  MachineIsOn();
  void* memory = Arena(config.heapBytes);
  InitHeap(memory, memory ? config.heapBytes : 0);
  SaveStartupVectors();
  StartConsole();
  // The main block continues this thread's stack below the saved position, so it runs on
  // the program's own stack as the main task must, and ends only through Halt.
  pc::SwitchStacks(ResumeSlot(), MainBlockStackTop(), RunMainBlock);
  ProgramResumed();
  return ExitCode();
}

int ProgramMain(int argc, char** argv, const ProgramInfo& info, MainBlock body) {
  pc::MachineConfig config;
  int exitCode = 0;
  if (!pc::ParseMachineOptions(argc, argv, info.name, info.description, config, &exitCode)) return exitCode;
  return RunProgram(config, body);
}

}  // namespace rt
