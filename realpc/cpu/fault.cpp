/*
 * Hands a fatal message to the last registered handler; if that is null or returns, the processor
 * halts for good.
 */
#include "realpc/cpu/fault.h"

#include "port/machine/cpu.h"

namespace pc {
namespace {
ProcessorFaultHandler faultHandler = nullptr;
}  // namespace

void SetProcessorFaultHandler(ProcessorFaultHandler handler) { faultHandler = handler; }

void ProcessorFault(const char* message) {
  if (faultHandler) faultHandler(message);
  DisableInterrupts();
  // A non-maskable interrupt still wakes hlt with interrupts off, hence the loop.
  for (;;) HaltUntilInterrupt();
}

}  // namespace pc
