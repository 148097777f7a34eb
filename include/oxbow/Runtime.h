// The run time and the machine every Oxbow program starts on, as the port contract gives
// them on both machines: program start, the console, text files, the exit chain and halt,
// the heap, strings, random numbers, DOS services, the processor's interrupt flag, ports
// and PC memory. A program that includes only this builds for the virtual PC and as a DOS
// executable alike.
#pragma once

#include "port/port.h"
