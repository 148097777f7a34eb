// Automation of a test run in an emulator: screens captured at a trigger key and the exit
// code, handed to the runner through files. Does nothing unless the DOS environment asks.
#pragma once

namespace rt {
// At program start, after the run time has saved the vectors it owns and before any unit
// initialises: sets up what a test run in an emulator needs (nothing when not asked for).
void AutomationStart();
// At the very end, after the exit chain, with the exit code, before vectors are restored
// and the program returns to DOS.
void AutomationEnd(int exitCode);
}  // namespace rt
