// Every end of the program comes here: the exit chain, the last message, power off, and
// back to RunProgram (or out of the process when no RunProgram is running).
//
// The chain runs on a stack of the run time's own, never on the stack of whoever called
// Halt: that may be a task stack the chain is about to make meaningless, or the stack of an
// exit procedure that halted again, whose frames are simply abandoned.
#include "port/exit.h"

#include <unistd.h>

#include <cstdio>

#include "port/stack.h"
#include "virtualpc/cpu/run_time_hooks.h"
#include "virtualpc/host/power_switch.h"
#include "port/console.h"
#include "virtualpc/runtime/run_state.h"

namespace rt {

ExitProcedure ExitChainHead = nullptr;
RunState Run;

namespace {

enum class Phase { Running, Chain, Final };

Phase phase = Phase::Running;
int exitCode = 0;
int errorCode = 0;

// Exit procedures, the front-end's shut-down and the host's stdio run here: generous.
alignas(64) unsigned char endingStack[512 * 1024];
// The few instructions that hand control back to RunProgram run here.
alignas(64) unsigned char resumeStack[64 * 1024];

void* TopOf(unsigned char* block, std::size_t size) { return block + size; }

void ShowErrorOnScreen() {
  char message[ErrorMessageSize];
  const int n = FormatErrorMessage(errorCode, message);
  if (CursorColumn() != 1) ConsoleOutput("\r\n", 2);
  ConsoleOutput(message, std::size_t(n));
  ConsoleOutput("\r\n", 2);
}

void ReportErrorOnStandardError() {
  char message[ErrorMessageSize];
  const int n = FormatErrorMessage(errorCode, message);
  std::fprintf(stderr, "%.*s\n", n, message);
  std::fflush(stderr);
}

pc::StackPos resumeSlot = nullptr;
pc::StackPos resumeTarget = nullptr;

void SwitchToTarget() { resumeSlot = resumeTarget; }

[[noreturn]] void Resume(pc::StackPos position) {
  resumeTarget = position;
  pc::SwitchStacks(&resumeSlot, TopOf(resumeStack, sizeof resumeStack), SwitchToTarget);
  __builtin_unreachable();
}

[[noreturn]] void LeaveProcess() {
  if (Run.resumeProgram) Resume(Run.resumeProgram);
  std::fflush(stdout);
  _exit(exitCode);
}

// The terminal is back to normal only after PowerOff, so standard error comes last.
[[noreturn]] void FinishRun() {
  phase = Phase::Final;
  if (errorCode && Run.consoleOn) ShowErrorOnScreen();
  Run.consoleOn = false;
  if (Run.machineOn) {
    Run.machineOn = false;
    pc::PowerOff();
    if (!errorCode) pc::ReportHeadlessEnd(exitCode);
  }
  if (errorCode) ReportErrorOnStandardError();
  LeaveProcess();
}

// Each procedure is unlinked before it runs: one that halts is not called again, and the
// loop, restarted by that halt, goes on with the head the procedure left behind.
void RunExitChain() {
  phase = Phase::Chain;
  while (ExitChainHead) {
    ExitProcedure procedure = ExitChainHead;
    ExitChainHead = nullptr;
    procedure();
  }
  FinishRun();
}

}  // namespace

void BeginRun() {
  // The processor's halt request, its faults and a task's unhandled exception end here.
  pc::InstallRunTimeHooks({&Halt, &RunTimeError, &ProgramEnding});
  phase = Phase::Running;
  exitCode = 0;
  errorCode = 0;
  ExitChainHead = nullptr;
}

void Halt(int code) {
  exitCode = code;
  if (phase == Phase::Final) LeaveProcess();
  pc::ContinueOnStack(TopOf(endingStack, sizeof endingStack), RunExitChain);
}

void RunTimeError(int code) {
  errorCode = code;
  Halt(code);
}

int ExitCode() { return exitCode; }
int ErrorCode() { return errorCode; }
bool ProgramEnding() { return phase != Phase::Running; }

}  // namespace rt
