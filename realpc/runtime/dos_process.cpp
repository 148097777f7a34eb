// DOS ends the process it runs, the current PSP, and goes on at the terminate address that
// PSP holds. To end a child the program started, the program writes its own continuation
// there (oxbow_after_child, below) and asks DOS to end it; DOS comes back with the child
// gone and the program's DOS task's execute never returning.
#include "realpc/runtime/dos_process.h"

#include <cstdint>

#include "port/machine/pcmem.h"
#include "realpc/cpu/segments.h"

extern "C" {
void oxbow_after_child();
[[noreturn]] void oxbow_EndAfterChild();
// The stack the program goes on with after a child (a near pointer's 32 bits, for ESP).
std::uint32_t oxbow_after_child_top;
}

// DOS jumps here with the stack of the process that ran the child: the program's own
// segments and a stack of its own come first.
asm(R"(
    .pushsection .text.oxbow_after_child,"ax",@progbits
    .code16
    .globl oxbow_after_child
oxbow_after_child:
    cli
    movw %cs:oxbow_data_segment, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl oxbow_after_child_top, %esp
    cld
    calll oxbow_EndAfterChild
    .code16gcc
    .popsection
)");

namespace rt {
namespace {

constexpr pc::Word PspTerminateAddress = 0x0A;
constexpr pc::Word PspParent = 0x16;
// Deeper than any chain of programs that DOS's memory holds.
constexpr int MaxDepth = 32;

pc::Word programPsp = 0;
int exitCode = 0;

pc::Word CurrentPsp() {
  pc::Registers r;
  r.ax = 0x5100;
  pc::Interrupt(0x21, r);
  return r.bx;
}

void SetCurrentPsp(pc::Word psp) {
  pc::Registers r;
  r.ax = 0x5000;
  r.bx = psp;
  pc::Interrupt(0x21, r);
}

bool DescendsFrom(pc::Word psp, pc::Word ancestor) {
  for (int depth = 0; depth < MaxDepth; ++depth) {
    pc::Word parent = pc::PeekWord({psp, PspParent});
    if (parent == ancestor) return true;
    if (parent == psp || parent == 0) return false;
    psp = parent;
  }
  return false;
}

[[noreturn]] void EndCurrentProcess() {
  pc::Word current = CurrentPsp();
  if (current != programPsp) {
    if (DescendsFrom(current, programPsp)) {
      pc::PokeWord({current, PspTerminateAddress}, pc::Word(reinterpret_cast<std::uintptr_t>(oxbow_after_child)));
      pc::PokeWord({current, pc::Word(PspTerminateAddress + 2)}, pc::CodeSegment());
    } else {
      // Some other process is current (a resident program's own): the program is what ends.
      SetCurrentPsp(programPsp);
    }
  }
  pc::Registers r;
  r.ax = pc::Word(0x4C00 | (exitCode & 0xFF));
  pc::Interrupt(0x21, r);
  for (;;) pc::HaltUntilInterrupt();
}

}  // namespace

void EndThroughDos(pc::Word psp, int code, void* stackTop) {
  programPsp = psp;
  exitCode = code;
  oxbow_after_child_top = std::uint32_t(reinterpret_cast<std::uintptr_t>(stackTop));
  EndCurrentProcess();
}

}  // namespace rt

// A child has ended: the next one, or the program.
extern "C" [[noreturn]] void oxbow_EndAfterChild() { rt::EndCurrentProcess(); }
