// Running a program on a virtual PC that is already configured (tests, benchmarks).
#pragma once

#include "virtualpc/host/power_switch.h"
#include "port/runtime/program.h"

namespace rt {

// Run a program on a machine already configured; returns its exit code once the machine
// is off (the exit chain has run, the front-end is closed).
int RunProgram(const pc::MachineConfig& config, MainBlock body);

}  // namespace rt
