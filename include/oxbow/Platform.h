// The virtual PC and the run time every Oxbow program starts on: the port contract
// (program start, the console, text files, the exit chain and halt, the heap, strings,
// random numbers, DOS services, the processor's interrupt flag, ports and PC memory) and
// the virtual PC's own entry points for running a configured machine.
#pragma once

#include "port/port.h"
#include "platform/runtime/run_program.h"
#include "platform/host/machine.h"
#include "platform/host/messages.h"
