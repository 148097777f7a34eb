// The exit-procedure chain, halt and run-time errors.
//
// One head pointer. A unit that must clean up saves the head, installs its own procedure,
// and puts the saved head back from inside that procedure. At every end of the program the
// run time calls the head until the chain is empty, so procedures run in reverse order of
// installation, each once.
#pragma once

namespace rt {

using ExitProcedure = void (*)();
extern ExitProcedure ExitChainHead;

// Run-time error numbers the run time raises itself.
enum RunTimeErrorCode : int {
  ErrorDivisionByZero = 200,
  ErrorStackOverflow = 202,
  ErrorHeapOverflow = 203,
  ErrorInvalidPointer = 204,
  ErrorArithmeticOverflow = 215,
  ErrorGeneralProtection = 216,
};

// End the program with an exit code, from any task's stack. Called again from inside an
// exit procedure, it ends that procedure and the chain goes on with the rest.
[[noreturn]] void Halt(int exitCode);
// End the program with a run-time error (its message on standard error, exit code = code).
[[noreturn]] void RunTimeError(int code);
// The exit code the program is ending with (valid inside exit procedures).
int ExitCode();
// The run-time error number while ending through one, otherwise 0.
int ErrorCode();
// True from the moment the program starts ending until the process is gone: a fault seen
// then must not start another ending (the machine's fault handler asks this).
bool ProgramEnding();

}  // namespace rt
