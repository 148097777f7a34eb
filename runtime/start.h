// Between the run time and the machine it runs on: what a machine's program start hands
// the run time, and the run time's start-up steps it calls, in this order:
//
//   BeginRun(services)    a fresh run: exit code, error code and the chain cleared
//   InitHeap(arena, n)    the heap over the memory the machine gives it
//   SaveStartupVectors()  the vectors SwapVectors exchanges
//   StartConsole()        window, colours, Input and Output on the console
//
// then the main block. Every end comes back to the machine through its services, once
// the exit chain has run.
#pragma once

#include <cstddef>

#include "port/machine/cpu.h"

namespace rt {

struct MachineServices {
  // Every byte written to standard output: the machine shows it (ConsoleScreenOutput) or
  // sends it where DOS redirected it, and the virtual PC records it in the transcript.
  void (*consoleOutput)(const char* bytes, std::size_t count) = nullptr;
  // After each write to standard output: a real PC looks for a Ctrl-Break there, as DOS's
  // console calls do (a program that writes the screen directly would never see one).
  void (*consoleWritten)() = nullptr;
  // Whether standard output shows on the screen, where the run-time error line then goes.
  bool (*consoleOnScreen)() = nullptr;
  // On the ending stack before the chain's first procedure, when the program starts ending.
  void (*beforeExitChain)() = nullptr;
  // The last step of every end, once the chain is empty: the machine's own clean-up and
  // the way out with the exit code. errorShown: the error line is on the screen already.
  // Never returns.
  void (*endProgram)(int exitCode, int errorCode, bool errorShown) = nullptr;
  // A halt during that last step: out at once. Never returns.
  void (*leaveProgram)(int exitCode) = nullptr;
  // The top of the stack the exit chain runs on (a stack of the machine's own: exit
  // procedures and the machine's last step run there).
  void* endingStackTop = nullptr;
  // The program's segment prefix, where DOS keeps the environment's segment.
  pc::Word pspSegment = 0;
};

void BeginRun(const MachineServices& services);
// The services of the run (for the run time's own files).
const MachineServices& Machine();
// The heap over bytes of memory from arena on (no heap when bytes is 0).
void InitHeap(void* arena, std::size_t bytes);
void SaveStartupVectors();
void StartConsole();

// True from StartConsole until EndConsole, at the program's last step: the screen can take
// the run time's last message.
bool ConsoleStarted();
void EndConsole();

// The console's screen: bytes shown at the cursor in the current window, control
// characters acting on the screen. What a machine's consoleOutput calls to show them.
void ConsoleScreenOutput(const char* bytes, std::size_t count);

// "Run-time error N", with ": text" for the errors the run time raises itself, into out
// (room for ErrorMessageSize bytes, no line end, not terminated); the length.
inline constexpr int ErrorMessageSize = 64;
int FormatErrorMessage(int code, char* out);

}  // namespace rt
