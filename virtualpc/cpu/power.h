// Power and ending for the processor.
#pragma once

#include <signal.h>

namespace pc {

// Make the calling host thread the CPU: the INTR and timer signals, the fault handlers,
// the vector table (every entry an iret), the 8259 and 8253 on the port bus.
void CpuPowerOn(bool deterministicTimer);
// Stop the host timers and retire the signal handlers (the machine is ending). The
// termination signals stay held in the calling thread from then on, so that one arriving
// while the program ends cannot end it by its default action before its end is complete:
// leaving the process drops them, and the next power-on drops what came meanwhile (taken
// as part of the end already under way) and takes them again.
void CpuPowerOff();

// Ask the program to end with exitCode at the next safe point of the CPU thread (never
// inside a signal handler): the message, if any, goes to standard error and the program
// halts through the exit chain. Callable from any thread and from a signal handler.
void RequestHalt(int exitCode, const char* message);

// True in deterministic timer mode, where a halt with nothing pending is the clock jumping
// to its next tick rather than a wait: callers that halt only to save host time skip it.
bool HaltAdvancesClock();

// Every host thread but the CPU calls this first, so that the INTR signals and the
// termination requests reach only the CPU thread.
void BlockSignalsInThisThread();

// The mask of a host thread that is not the CPU: every signal but the processor's faults.
// A fault blocked in the thread that causes it would end the process at once, with the
// terminal left raw; unblocked, its handler puts the host state back first.
inline void FillHostThreadMask(sigset_t* mask) {
  constexpr int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS};
  sigfillset(mask);
  for (int fault : faults) sigdelset(mask, fault);
}

// The exit code of a termination request (SIGTERM, SIGHUP, SIGINT), as for a break.
inline constexpr int TerminationExitCode = 255;
// Run-time error codes of processor faults in task code.
inline constexpr int DivisionByZeroError = 200;   // SIGFPE, integer division
inline constexpr int FloatingPointError = 207;    // SIGFPE, other
inline constexpr int ProtectionFaultError = 216;  // SIGSEGV, SIGBUS

// The program is ending: a fault from now on only restores what it can and ends the
// process at once. (The fault handler also asks the run time whether it is ending.)
void MarkMachineEnding();
// An async-signal-safe routine that puts host state back as it was found (a tty's modes,
// the terminal); a fault while ending, or in a host thread, calls each one added, in the
// order added, before ending. Adding one twice adds it once; there is room for four.
void AddEmergencyRestore(void (*restore)());

}  // namespace pc
