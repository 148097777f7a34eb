// The port contract: everything the kernel, the units and the programs may use of the
// machine they run on and of its run time. Nothing above this line includes anything else
// of either.
//
// The machine half (port/machine/), what every machine implements: the virtual PC in
// virtualpc/ and the real PC in realpc/.
//   cpu.h       registers, interrupt flag, flags word, vectors, software interrupts, halt
//   stack.h     stack switch, initial frame, task stacks and their overrun check
//   io.h        port I/O
//   pic.h       the 8259 interrupt controller's ports and commands
//   pcmem.h     PC memory outside the program, by segment:offset
//   bda.h       the BIOS data area's offsets
//   dos.h       DOS's program segment prefix and the parameter block of 4B00h
//   notice.h    the note of a device the machine does not have
//
// The run-time half (port/runtime/), what the run time both machines share implements
// (runtime/) on the machine half and the services its machine's start hands it.
//   heap.h      the run time's heap and its replaceable entry points
//   text.h      text files, standard input and output, the I/O result
//   console.h   window, cursor, colours, keys, delay, sound
//   dosunit.h   vectors, software-interrupt call, environment, execute, vector swap
//   exit.h      the exit chain, halt and run-time errors
//   pstring.h   length-prefixed strings, block move and fill
//   random.h    the random generator
//   program.h   program start
#pragma once

#include "port/machine/bda.h"
#include "port/machine/cpu.h"
#include "port/machine/dos.h"
#include "port/machine/io.h"
#include "port/machine/notice.h"
#include "port/machine/pcmem.h"
#include "port/machine/pic.h"
#include "port/machine/stack.h"
#include "port/runtime/console.h"
#include "port/runtime/dosunit.h"
#include "port/runtime/exit.h"
#include "port/runtime/heap.h"
#include "port/runtime/program.h"
#include "port/runtime/pstring.h"
#include "port/runtime/random.h"
#include "port/runtime/text.h"
