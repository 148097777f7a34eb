#pragma once

namespace rt {

// Hook 00h (division by zero: run-time error 200), 1Bh (the BIOS's Ctrl-Break), 23h (DOS's
// Ctrl-Break) and 24h (critical error).
void InstallRunTimeHandlers();
// At the very end: each of those vectors that still holds the run time's handler gets the
// one found at start back.
void RemoveRunTimeHandlers();

// The console's output and input call this as DOS's console calls look for Ctrl-Break: a
// Ctrl-Break the BIOS reported since ends the program (exit code 255) while the check is on.
// Programs that write the screen without DOS would otherwise never see it.
void TakePendingBreak();

}  // namespace rt
