// Program start and end.
//
// A program's main() hands its main block to ProgramMain, which parses the virtual PC's
// options, powers the machine on, initialises the run time and the console, and runs the
// main block. The main block first calls the initialisation of each unit it links, in the
// fixed order: InitKernel, then the serial driver, the heap guard, the pipe unit, the
// printer spooler or the popup unit. Every end of the program runs the exit chain once.
#pragma once

#include "platform/host/machine.h"

namespace rt {

using MainBlock = void (*)();

struct ProgramInfo {
  const char* name;         // the executable's name, for --help
  const char* description;  // one line for --help
};

// Run a program on a machine already configured; returns its exit code once the machine
// is off (the exit chain has run, the front-end is closed). Tests call this directly.
int RunProgram(const pc::MachineConfig& config, MainBlock body);

// For executables: parse the options (printing --help or a clear error), run, return the
// exit code for main() to return.
int ProgramMain(int argc, char** argv, const ProgramInfo& info, MainBlock body);

}  // namespace rt
