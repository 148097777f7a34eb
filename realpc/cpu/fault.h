// A fault of the program that the processor cannot go on from (its tables full): the run
// time registers what ends the program then, with the message, through the exit chain.
#pragma once

namespace pc {

using ProcessorFaultHandler = void (*)(const char* message);
void SetProcessorFaultHandler(ProcessorFaultHandler handler);

// Never returns: the registered handler ends the program; without one the processor stops.
[[noreturn]] void ProcessorFault(const char* message);

}  // namespace pc
