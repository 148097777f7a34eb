// The port contract: everything the kernel, the units and the programs may use of the
// machine they run on. Each machine (the virtual PC in virtualpc/, the real PC in realpc/)
// implements these headers and nothing above this line includes anything else of it.
//
//   cpu.h       registers, interrupt flag, flags word, vectors, software interrupts, halt
//   stack.h     stack switch, initial frame, task stacks and their overrun check
//   io.h        port I/O
//   notice.h    the note of a device the machine does not have
//   pcmem.h     PC memory outside the program, by segment:offset
//   bda.h       the BIOS data area's offsets
//   heap.h      the run time's heap and its replaceable entry points
//   text.h      text files, standard input and output, the I/O result
//   text_device.h  the device functions of a text file
//   console.h   window, cursor, colours, keys, delay, sound
//   dosunit.h   vectors, software-interrupt call, environment, execute, vector swap
//   exit.h      the exit chain, halt and run-time errors
//   pstring.h   length-prefixed strings, block move and fill
//   random.h    the random generator
//   program.h   program start
#pragma once

#include "port/machine/bda.h"
#include "port/runtime/console.h"
#include "port/machine/cpu.h"
#include "port/runtime/dosunit.h"
#include "port/runtime/exit.h"
#include "port/runtime/heap.h"
#include "port/machine/io.h"
#include "port/machine/notice.h"
#include "port/machine/pcmem.h"
#include "port/runtime/program.h"
#include "port/runtime/pstring.h"
#include "port/runtime/random.h"
#include "port/machine/stack.h"
#include "port/runtime/text.h"
#include "runtime/text_device.h"
