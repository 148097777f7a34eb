// Program start and end.
//
// A program's main() hands its main block to ProgramMain, which prepares the machine,
// initialises the run time and the console, and runs the main block. The main block first
// calls the initialisation of each unit it links, in the fixed order: InitKernel, then the
// serial driver, the heap guard, the pipe unit, the printer spooler or the popup unit.
// Every end of the program runs the exit chain once.
#pragma once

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
