// The program's end through DOS.
#pragma once

#include "port/machine/cpu.h"

namespace rt {

// Ends the program through DOS (21h 4Ch) with the exit code. When DOS still runs a child of
// the program as its current process (a task ended the program while the DOS task's child
// waited), that child is ended first, and its own children before it, each by DOS itself,
// so that DOS closes their files, gives back their memory and puts back their vectors; then
// the program ends, and not the child in its place. After each child the program goes on
// at stackTop, a stack it no longer needs for anything else.
[[noreturn]] void EndThroughDos(pc::Word programPsp, int exitCode, void* stackTop);

}  // namespace rt
