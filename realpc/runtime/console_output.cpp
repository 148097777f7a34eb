// Standard output on the real PC: the screen while standard output is the console; when DOS
// has redirected it (PROGRAM > FILE), DOS handle 1, so that a program's output can be kept.
#include "realpc/runtime/real_pc_services.h"

#include "realpc/runtime/breaks.h"
#include "realpc/runtime/dos_handle.h"

namespace rt {
namespace {

bool outputRedirected = false;

}  // namespace

bool ConsoleRedirected() { return outputRedirected; }

void ConsoleOutput(const char* bytes, std::size_t count) {
  if (outputRedirected) {
    DosWrite(StandardOutput, bytes, count);
  } else {
    ConsoleScreenOutput(bytes, count);
  }
}

void FindConsoleOutput() { outputRedirected = !IsConsoleHandle(StandardOutput); }

void ConsoleWritten() { TakePendingBreak(); }

}  // namespace rt
