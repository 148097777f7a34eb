// Every end of the program comes here: the exit chain, the last message, and back to DOS
// through 21h 4Ch with the exit code.
//
// The chain runs on a stack of the run time's own, never on the stack of whoever called
// Halt: that may be a task stack the chain is about to make meaningless, or the stack of an
// exit procedure that halted again, whose frames are simply abandoned.
#include "port/runtime/exit.h"

#include "port/machine/stack.h"
#include "virtualpc/devices/ports.h"
#include "port/runtime/console.h"
#include "runtime/start.h"
#include "realpc/runtime/automation.h"
#include "realpc/runtime/console_target.h"
#include "realpc/runtime/dos_handle.h"
#include "realpc/runtime/vector_guard.h"

namespace rt {

ExitProcedure ExitChainHead = nullptr;
RunState Run;

namespace {

enum class Phase { Running, Chain, Final };

Phase phase = Phase::Running;
int exitCode = 0;
int errorCode = 0;

alignas(16) unsigned char endingStack[4096];

constexpr pc::Word PicCommand = 0x20;
constexpr pc::Byte ReadInService = 0x0B;
constexpr pc::Byte EndOfInterrupt = 0x20;

// On the screen where standard output is; on standard error too when output goes to a file.
void ShowError() {
  char message[ErrorMessageSize + 2];
  int n = FormatErrorMessage(errorCode, message);
  message[n++] = '\r';
  message[n++] = '\n';
  if (Run.consoleOn && !ConsoleRedirected()) {
    if (CursorColumn() != 1) ConsoleOutput("\r\n", 2);
    ConsoleOutput(message, std::size_t(n));
  } else {
    DosWrite(StandardError, message, std::size_t(n));
  }
}

// An ending from inside an interrupt handler abandons its frames: the acknowledgement the
// handler owed the interrupt controller is given here, or DOS would get no more timer ticks.
void AcknowledgeAbandonedInterrupts() {
  pc::OutPort(PicCommand, ReadInService);
  pc::Byte inService = pc::InPort(PicCommand);
  for (; inService; inService = pc::Byte(inService & (inService - 1))) {
    pc::OutPort(PicCommand, EndOfInterrupt);
  }
}

[[noreturn]] void ReturnToDos() {
  AutomationEnd(exitCode);
  pc::DisableInterrupts();
  RestoreVectorTable();
  pc::EnableInterrupts();
  pc::Registers r;
  r.ax = pc::Word(0x4C00 | (exitCode & 0xFF));
  pc::Interrupt(0x21, r);
  for (;;) pc::HaltUntilInterrupt();
}

[[noreturn]] void FinishRun() {
  phase = Phase::Final;
  if (errorCode) ShowError();
  Run.consoleOn = false;
  ReturnToDos();
}

void RunExitChain() {
  if (phase == Phase::Running) AcknowledgeAbandonedInterrupts();
  phase = Phase::Chain;
  pc::EnableInterrupts();
  while (ExitChainHead) {
    ExitProcedure procedure = ExitChainHead;
    ExitChainHead = nullptr;
    procedure();
  }
  FinishRun();
}

}  // namespace

void BeginRun() {
  phase = Phase::Running;
  exitCode = 0;
  errorCode = 0;
  ExitChainHead = nullptr;
}

void Halt(int code) {
  exitCode = code;
  if (phase == Phase::Final) ReturnToDos();
  pc::DisableInterrupts();
  pc::ContinueOnStack(endingStack + sizeof endingStack, RunExitChain);
}

void RunTimeError(int code) {
  errorCode = code;
  Halt(code);
}

int ExitCode() { return exitCode; }
int ErrorCode() { return errorCode; }
bool ProgramEnding() { return phase != Phase::Running; }

}  // namespace rt

// A pure virtual function called, or a global delete reached: the program's own fault.
extern "C" [[noreturn]] void oxbow_PureVirtualCalled() { rt::RunTimeError(211); }

// The processor's tables are full (see cpu/vectors.cpp): the message on standard error, then
// the ordinary ending with exit code 255.
extern "C" [[noreturn]] void oxbow_PlatformFault(const char* message) {
  std::size_t n = 0;
  while (message[n]) ++n;
  rt::DosWrite(rt::StandardError, message, n);
  rt::DosWrite(rt::StandardError, "\r\n", 2);
  rt::Halt(255);
}
