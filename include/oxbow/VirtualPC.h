// The virtual PC: the run time and the port contract (oxbow/Runtime.h), and the virtual
// PC's own entry points for running a configured machine, its power switch and its device
// messages. Only programs that use these are bound to the virtual PC.
#pragma once

#if defined(OXBOW_REAL_PC)
#error "oxbow/VirtualPC.h: the virtual PC's own entry points do not exist on the real PC; a program for both machines includes oxbow/Runtime.h"
#endif

#include "Runtime.h"
#include "virtualpc/runtime/run_program.h"
#include "virtualpc/host/power_switch.h"
#include "virtualpc/host/message_sinks.h"
