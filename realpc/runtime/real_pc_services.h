// The real PC's part of the run time: its services for the run time both machines share
// (console_output.cpp, ending.cpp), and what its program start calls.
#pragma once

#include <cstddef>

#include "runtime/start.h"

namespace rt {

// The services for BeginRun, the program's PSP among them.
MachineServices RealPcServices(pc::Word pspSegment);

// Where standard output goes: looked at once, at start, before the console starts.
void FindConsoleOutput();
// True when DOS has redirected standard output away from the screen.
bool ConsoleRedirected();
void ConsoleOutput(const char* bytes, std::size_t count);
void ConsoleWritten();

}  // namespace rt
