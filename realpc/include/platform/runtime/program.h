// Program start and end on the real PC.
//
// A program's main() hands its main block to ProgramMain, which runs it on the program's
// own stack after the run time has started (start.cpp). The main block first calls the
// initialisation of each unit it links, in the fixed order: InitKernel, then the serial
// driver, the heap guard, the pipe unit, the printer spooler or the popup unit. Every end of
// the program runs the exit chain once and returns to DOS with the exit code.
#pragma once

namespace rt {

using MainBlock = void (*)();

struct ProgramInfo {
  const char* name;         // the executable's name
  const char* description;  // one line, for the virtual PC's --help
};

// Run the main block; the program ends inside (through Halt), so this never returns to a
// caller that would go on. The virtual PC's options have no meaning on a real PC: the
// command line is left to the program.
int ProgramMain(int argc, char** argv, const ProgramInfo& info, MainBlock body);

}  // namespace rt
