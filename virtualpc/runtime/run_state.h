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

// "Run-time error N", with ": text" for the errors the run time raises itself, into out
// (room for ErrorMessageSize bytes, no line end, not terminated); the length.
inline constexpr int ErrorMessageSize = 64;
int FormatErrorMessage(int code, char* out);

// Start-up steps of the run time's parts, in this order.
void SaveStartupVectors();  // for SwapVectors
void StartConsole();        // window, colours, Input and Output on the console

// The console's screen: back to the whole screen in light grey on black, and bytes shown
// at the cursor in the current window (control characters acting on the screen).
void ResetConsoleScreen();
void ConsoleScreenOutput(const char* bytes, std::size_t count);
// The key the console's reads have half delivered (an extended key's scan code) dropped.
void ResetConsoleKeys();

// What standard output does with everything written to it: each machine's own
// (console_output.cpp). The virtual PC shows the bytes at the cursor in the current window
// and records them in the transcript; the real PC shows them, or writes them to DOS's
// handle 1 when DOS has redirected it.
void ConsoleOutput(const char* bytes, std::size_t count);
// At the console's start: where standard output goes.
void StartConsoleOutput();
// After each write to standard output: the real PC looks for a Ctrl-Break there, as DOS's
// console calls do.
void ConsoleWritten();

}  // namespace rt
