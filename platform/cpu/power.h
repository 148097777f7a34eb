// Power and ending for the processor.
#pragma once

namespace pc {

// Make the calling host thread the CPU: the INTR and timer signals, the fault handlers,
// the vector table (every entry an iret), the 8259 and 8253 on the port bus.
void CpuPowerOn(bool deterministicTimer);
// Stop the host timers and retire the signal handlers (the machine is ending).
void CpuPowerOff();

// Ask the program to end with exitCode at the next safe point of the CPU thread (never
// inside a signal handler): the message, if any, goes to standard error and the program
// halts through the exit chain. Callable from any thread and from a signal handler.
void RequestHalt(int exitCode, const char* message);

}  // namespace pc
