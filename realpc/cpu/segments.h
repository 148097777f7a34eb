// The program's own segments, for the processor's and the run time's far accesses.
#pragma once

#include "port/machine/cpu.h"

extern "C" {
// Where the running task last called out of the program (0: not since it started); the
// interrupt entry runs handlers below it when the interrupted code's stack is foreign.
extern std::uint32_t oxbow_outcall_sp;
// void oxbow_CallFar(Registers*, target segment << 16 | offset, asInterrupt) (entry.S).
void oxbow_CallFar(pc::Registers* r, std::uint32_t target, std::uint32_t asInterrupt);
}

namespace pc {

inline Word DataSegment() {
  Word segment;
  asm volatile("movw %%ds, %0" : "=r"(segment));
  return segment;
}

inline Word CodeSegment() {
  Word segment;
  asm volatile("movw %%cs, %0" : "=r"(segment));
  return segment;
}

}  // namespace pc
