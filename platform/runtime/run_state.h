// What the program's start and its ending share inside the run time.
#pragma once

#include <cstddef>

#include "port/stack.h"

namespace rt {

struct RunState {
  // RunProgram's own position, resumed once the program has ended; null outside RunProgram
  // (a program ended then leaves the process directly).
  pc::StackPos resumeProgram = nullptr;
  bool machineOn = false;  // PowerOn was called and PowerOff is still owed
  bool consoleOn = false;  // the screen can show the run time's last message
};
extern RunState Run;

// A fresh run: exit code, error code and the chain cleared.
void BeginRun();

// Start-up steps of the run time's parts, in this order.
void SaveStartupVectors();  // for SwapVectors
void StartConsole();        // window, colours, Input and Output on the console

// The console's screen: back to the whole screen in light grey on black, and bytes shown
// at the cursor in the current window (control characters acting on the screen).
void ResetConsoleScreen();
void ConsoleScreenOutput(const char* bytes, std::size_t count);
// The key the console's reads have half delivered (an extended key's scan code) dropped.
void ResetConsoleKeys();

// Bytes shown at the cursor in the current window and recorded in the transcript: what
// standard output does with everything written to it.
void ConsoleOutput(const char* bytes, std::size_t count);

}  // namespace rt
