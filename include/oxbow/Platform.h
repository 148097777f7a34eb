// The virtual PC and the run time every Oxbow program starts on: program start
// (rt::ProgramMain), the console, text files, the exit chain and halt, the heap, strings,
// random numbers, DOS services, and the processor's interrupt flag and ports.
#pragma once

#include "platform/runtime/program.h"
#include "platform/runtime/console.h"
#include "platform/runtime/text.h"
#include "platform/runtime/exit.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/pstring.h"
#include "platform/runtime/random.h"
#include "platform/runtime/dosunit.h"
#include "platform/host/machine.h"
#include "platform/host/messages.h"
#include "platform/cpu/cpu.h"
#include "platform/devices/ports.h"
#include "platform/devices/lowmem.h"
