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

#include "port/bda.h"
#include "port/console.h"
#include "port/cpu.h"
#include "port/dosunit.h"
#include "port/exit.h"
#include "port/heap.h"
#include "port/io.h"
#include "port/notice.h"
#include "port/pcmem.h"
#include "port/program.h"
#include "port/pstring.h"
#include "port/random.h"
#include "port/stack.h"
#include "port/text.h"
#include "port/text_device.h"
