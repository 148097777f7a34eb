// Every end of the program comes here: the exit chain, the run-time error line, then the
// machine's last step (MachineServices::endProgram), the same on both machines.
//
// The chain runs on a stack of the machine's own, never on the stack of whoever called
// Halt: that may be a task stack the chain is about to make meaningless, or the stack of an
// exit procedure that halted again, whose frames are simply abandoned.
#include "port/runtime/exit.h"

#include "port/machine/stack.h"
#include "port/runtime/console.h"
#include "runtime/start.h"

namespace rt {

ExitProcedure ExitChainHead = nullptr;

namespace {

enum class Phase { Running, Chain, Final };

MachineServices machine;
Phase phase = Phase::Running;
int exitCode = 0;
int errorCode = 0;
// The interrupt flag of the code that halted: the chain starts with it as it was.
pc::Word haltFlags = 0;

bool ErrorLineOnScreen() {
  if (!errorCode || !ConsoleStarted() || (machine.consoleOnScreen && !machine.consoleOnScreen())) return false;
  char message[ErrorMessageSize];
  const int n = FormatErrorMessage(errorCode, message);
  if (CursorColumn() != 1) machine.consoleOutput("\r\n", 2);
  machine.consoleOutput(message, std::size_t(n));
  machine.consoleOutput("\r\n", 2);
  return true;
}

[[noreturn]] void FinishRun() {
  phase = Phase::Final;
  const bool shown = ErrorLineOnScreen();
  EndConsole();
  machine.endProgram(exitCode, errorCode, shown);
  __builtin_unreachable();
}

// Each procedure is unlinked before it runs: one that halts is not called again, and the
// loop, restarted by that halt, goes on with the head the procedure left behind.
void RunExitChain() {
  pc::RestoreFlags(haltFlags);
  if (phase == Phase::Running && machine.beforeExitChain) machine.beforeExitChain();
  phase = Phase::Chain;
  while (ExitChainHead) {
    ExitProcedure procedure = ExitChainHead;
    ExitChainHead = nullptr;
    procedure();
  }
  FinishRun();
}

}  // namespace

const MachineServices& Machine() { return machine; }

void BeginRun(const MachineServices& services) {
  machine = services;
  phase = Phase::Running;
  exitCode = 0;
  errorCode = 0;
  ExitChainHead = nullptr;
}

void Halt(int code) {
  exitCode = code;
  if (phase == Phase::Final) {
    machine.leaveProgram(exitCode);
    __builtin_unreachable();
  }
  haltFlags = pc::SaveFlags();
  pc::DisableInterrupts();
  pc::ContinueOnStack(machine.endingStackTop, RunExitChain);
}

void RunTimeError(int code) {
  errorCode = code;
  Halt(code);
}

int ExitCode() { return exitCode; }
int ErrorCode() { return errorCode; }
bool ProgramEnding() { return phase != Phase::Running; }

}  // namespace rt
