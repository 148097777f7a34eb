// The virtual PC's part of the run time (ending.cpp): its services for the run time, and
// the position RunProgram is resumed at once the program has ended.
#pragma once

#include "port/machine/stack.h"
#include "runtime/start.h"

namespace rt {

MachineServices VirtualPcServices();

// RunProgram's saved position: filled by its switch onto the main block, resumed by the
// last step. Outside RunProgram it is null and the last step leaves the process.
pc::StackPos* ResumeSlot();
void ProgramResumed();
// PowerOn has run: the last step owes a PowerOff.
void MachineIsOn();

}  // namespace rt
