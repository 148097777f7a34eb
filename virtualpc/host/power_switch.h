// The virtual PC's option parsing and power switch, shared by every program.
#pragma once

#include "virtualpc/panel/config.h"

namespace pc {

// Parse the shared options into config (adding to the defaults). Prints --help, or a bad
// option with the reason, and returns false with *exitCode set when the program must not
// run (0 after --help, 2 after an error).
bool ParseMachineOptions(int argc, char** argv, const char* programName, const char* description,
                         MachineConfig& config, int* exitCode);

// Power on: processor, devices, BIOS, DOS, front-end. Called by the run time's start.
void PowerOn(const MachineConfig& config);
// Power off: screen dump, transcript closed, front-end and device threads stopped, the
// terminal as it was found. Safe to call once from the ending program.
void PowerOff();
const MachineConfig& Config();

// After PowerOff: a headless run that keeps no dump or transcript shows the last lines of
// its screen on standard error when it ends with a non-zero exit code, or whenever it was
// started from a command line (config.reportEnd): nobody else would see them.
void ReportHeadlessEnd(int exitCode);

}  // namespace pc
