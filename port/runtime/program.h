// Program start and end.
//
// A program's main() hands its main block to ProgramMain, which prepares the machine,
// initialises the run time and the console, and runs the main block. The main block first
// calls the initialisation of each unit it links, in the fixed order: InitKernel, then the
// serial driver, the heap guard, the pipe unit, the printer spooler or the popup unit.
// Every end of the program runs the exit chain once.
#pragma once

// A program's memory on a real PC, its build setting: the size of its stack (the main
// task's) and the most heap it takes, in bytes; the rest of the PC's memory stays with DOS
// for the programs a DOS task runs. Written once at file scope in the program's source:
//   OXBOW_PROGRAM_MEMORY(5000, 10000);
// Without it a program has an 8 KB stack and a heap of the rest of its 64 KB data segment.
// The same values can come from the link line instead (ld --defsym=oxbow_stack_bytes=5000
// --defsym=oxbow_heap_max_bytes=10000). The virtual PC runs the DOS task's programs as
// processes of their own and ignores the setting.
#if defined(OXBOW_REAL_PC)
#define OXBOW_PROGRAM_MEMORY(stackBytes, heapMaxBytes)                     \
  asm(".globl oxbow_stack_bytes\n.set oxbow_stack_bytes, " #stackBytes "\n" \
      ".globl oxbow_heap_max_bytes\n.set oxbow_heap_max_bytes, " #heapMaxBytes)
#else
#define OXBOW_PROGRAM_MEMORY(stackBytes, heapMaxBytes) static_assert((stackBytes) > 0 && (heapMaxBytes) >= 0)
#endif

namespace rt {

using MainBlock = void (*)();

struct ProgramInfo {
  const char* name;         // the executable's name, for --help
  const char* description;  // one line for --help
};

// For executables: take the machine's options from the command line (printing --help or a
// clear error where the machine has options), run, return the exit code for main().
int ProgramMain(int argc, char** argv, const ProgramInfo& info, MainBlock body);

}  // namespace rt
