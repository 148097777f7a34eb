// The real PC's end of a program, after the exit chain: the run-time error line on
// standard error when the screen did not take it, every vector as the program found it
// (and a line on standard error naming those the units left hooked), and back to DOS
// through 21h 4Ch with the exit code.
#include "realpc/runtime/real_pc_services.h"

#include "port/machine/pic.h"
#include "port/runtime/exit.h"
#include "realpc/cpu/fault.h"
#include "realpc/runtime/breaks.h"
#include "realpc/runtime/dos_handle.h"
#include "realpc/runtime/dos_process.h"
#include "realpc/runtime/vector_guard.h"

namespace rt {
namespace {

alignas(16) unsigned char endingStack[4096];
pc::Word programPsp = 0;

// An ending from inside an interrupt handler abandons its frames: the acknowledgement the
// handler owed the interrupt controller is given here, or DOS would get no more timer ticks.
void AcknowledgeAbandonedInterrupts() {
  for (pc::Byte inService = pc::ReadPicInService(); inService; inService = pc::Byte(inService & (inService - 1))) {
    pc::SendEndOfInterrupt();
  }
}

// The chain makes DOS calls and gives back the timer: it runs with interrupts on.
void BeforeExitChain() {
  AcknowledgeAbandonedInterrupts();
  pc::EnableInterrupts();
}

bool ConsoleOnScreen() { return !ConsoleRedirected(); }

// "Interrupt vectors left hooked at exit, put back: 09h 16h": by the time the program is
// gone, DOS would have called into memory it gave away.
void ReportPutBack(const pc::Byte* vectors, int count) {
  static const char Lead[] = "Interrupt vectors left hooked at exit, put back:";
  DosWrite(StandardError, Lead, sizeof Lead - 1);
  const char* hex = "0123456789ABCDEF";
  for (int i = 0; i < count; ++i) {
    const char number[] = {' ', hex[vectors[i] >> 4], hex[vectors[i] & 15], 'h'};
    DosWrite(StandardError, number, sizeof number);
  }
  DosWrite(StandardError, "\r\n", 2);
}

[[noreturn]] void ReturnToDos(int exitCode) {
  pc::Byte putBack[256];
  pc::DisableInterrupts();
  RemoveRunTimeHandlers();
  int count = RestoreVectorTable(programPsp, putBack);
  pc::EnableInterrupts();
  if (count > 0) ReportPutBack(putBack, count);
  // Nothing returns here any more: the ending stack serves the rest of the way.
  EndThroughDos(programPsp, exitCode, endingStack + sizeof endingStack);
}

void LeaveProgram(int exitCode) { ReturnToDos(exitCode); }

void EndProgram(int exitCode, int errorCode, bool errorShown) {
  if (errorCode && !errorShown) {
    char message[ErrorMessageSize + 2];
    int n = FormatErrorMessage(errorCode, message);
    message[n++] = '\r';
    message[n++] = '\n';
    DosWrite(StandardError, message, std::size_t(n));
  }
  ReturnToDos(exitCode);
}

// The processor's tables are full: the message on standard error, then the ordinary ending
// with exit code 255.
void ProcessorFaulted(const char* message) {
  std::size_t n = 0;
  while (message[n]) ++n;
  DosWrite(StandardError, message, n);
  DosWrite(StandardError, "\r\n", 2);
  Halt(255);
}

}  // namespace

MachineServices RealPcServices(pc::Word pspSegment) {
  pc::SetProcessorFaultHandler(ProcessorFaulted);
  MachineServices services;
  services.consoleOutput = ConsoleOutput;
  services.consoleWritten = ConsoleWritten;
  services.consoleOnScreen = ConsoleOnScreen;
  services.beforeExitChain = BeforeExitChain;
  services.endProgram = EndProgram;
  services.leaveProgram = LeaveProgram;
  services.endingStackTop = endingStack + sizeof endingStack;
  services.pspSegment = pspSegment;
  programPsp = pspSegment;
  return services;
}

}  // namespace rt
