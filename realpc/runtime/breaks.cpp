// The run time's own handlers: division by zero, Ctrl-Break and DOS critical errors.
#include "realpc/runtime/breaks.h"

#include "port/machine/cpu.h"
#include "port/runtime/console.h"
#include "port/runtime/exit.h"

namespace rt {
namespace {

constexpr pc::Byte DivideVector = 0x00;
constexpr pc::Byte BiosBreakVector = 0x1B;
constexpr pc::Byte BreakVector = 0x23;
constexpr pc::Byte CriticalErrorVector = 0x24;
constexpr pc::Byte FailTheCall = 3;
constexpr int BreakExitCode = 255;

void DivisionByZero(pc::Registers&) { RunTimeError(ErrorDivisionByZero); }

// DOS calls this when it has seen Ctrl-C or Ctrl-Break and checking is on; DOS allows the
// program to end from here. With the check off the key is ignored.
void CtrlBreak(pc::Registers&) {
  if (CheckBreak) Halt(BreakExitCode);
}

// The BIOS calls 1Bh from its keyboard interrupt: nothing may end there, so the break waits
// for the next console call.
volatile bool breakPending = false;

void BiosBreak(pc::Registers&) { breakPending = true; }

// No "Abort, Retry, Ignore" prompt in the middle of a task's screen: the DOS call fails and
// the caller gets its error code (DOS 3 and later honour the answer).
void CriticalError(pc::Registers& r) { r.SetAL(FailTheCall); }

struct RunTimeHandler {
  pc::Byte vector;
  pc::InterruptHandler handler;
};
constexpr RunTimeHandler Handlers[] = {
    {DivideVector, DivisionByZero},
    {BreakVector, CtrlBreak},
    {BiosBreakVector, BiosBreak},
    {CriticalErrorVector, CriticalError},
};
pc::InterruptHandler previous[sizeof Handlers / sizeof Handlers[0]];

}  // namespace

void InstallRunTimeHandlers() {
  for (std::size_t i = 0; i < sizeof Handlers / sizeof Handlers[0]; ++i) {
    previous[i] = pc::VectorEntry(Handlers[i].vector);
    pc::SetVectorEntry(Handlers[i].vector, Handlers[i].handler);
  }
}

// A vector that no longer holds the run time's handler is someone else's to put back.
void RemoveRunTimeHandlers() {
  for (std::size_t i = 0; i < sizeof Handlers / sizeof Handlers[0]; ++i) {
    if (pc::VectorEntry(Handlers[i].vector) == Handlers[i].handler) pc::SetVectorEntry(Handlers[i].vector, previous[i]);
  }
}

void TakePendingBreak() {
  if (!breakPending || !CheckBreak) return;
  breakPending = false;
  Halt(BreakExitCode);
}

}  // namespace rt
