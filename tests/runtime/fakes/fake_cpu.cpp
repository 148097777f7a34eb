// A stand-in processor for the run time's tests while the real one is not in the build:
// a vector table called directly, an interrupt flag, and x86-64 stack switches with the
// same contract (no per-task state, no signals).
#include <cstdint>
#include <cstdlib>

#include "platform/cpu/cpu.h"
#include "platform/cpu/power.h"
#include "platform/cpu/stack.h"

namespace pc {
namespace {
InterruptHandler vectors[256] = {};
bool interruptFlag = true;
}  // namespace

void DisableInterrupts() { interruptFlag = false; }
void EnableInterrupts() { interruptFlag = true; }
Word SaveFlags() { return interruptFlag ? InterruptFlag : 0; }
void RestoreFlags(Word flags) { interruptFlag = flags & InterruptFlag; }
bool InterruptsEnabled() { return interruptFlag; }

InterruptHandler VectorEntry(Byte number) { return vectors[number]; }
void SetVectorEntry(Byte number, InterruptHandler handler) { vectors[number] = handler; }

void Interrupt(Byte number, Registers& r) {
  bool was = interruptFlag;
  interruptFlag = false;
  if (vectors[number]) vectors[number](r);
  interruptFlag = was;
}

void CallHandler(InterruptHandler handler, Registers& r) {
  if (handler) handler(r);
}

void HaltUntilInterrupt() {}
void InterruptibleWait(std::uint32_t) {}

// Saved position: rbp rbx r12 r13 r14 r15 pushed below the return address.
__attribute__((naked)) void SwitchStacks(StackPos*, void*, void (*)()) {
  asm volatile(
      "push %rbp\n push %rbx\n push %r12\n push %r13\n push %r14\n push %r15\n"
      "mov %rsp, (%rdi)\n"
      "mov %rdi, %r12\n"
      "mov %rsi, %rsp\n"
      "call *%rdx\n"
      "mov (%r12), %rsp\n"
      "pop %r15\n pop %r14\n pop %r13\n pop %r12\n pop %rbx\n pop %rbp\n"
      "ret\n");
}

namespace {
// Resumed from a built frame: r12 = entry, r13 = argument, r14 = exit routine.
__attribute__((naked)) void StartFrame() {
  asm volatile(
      "mov %r13, %rdi\n"
      "call *%r12\n"
      "call *%r14\n"
      "ud2\n");
}
}  // namespace

StackPos BuildInitialFrame(void* stackTop, void (*entry)(std::uintptr_t), std::uintptr_t argument,
                           void (*exitRoutine)()) {
  auto* top = reinterpret_cast<std::uintptr_t*>(reinterpret_cast<std::uintptr_t>(stackTop) & ~std::uintptr_t(15));
  // After the six pops and the ret, rsp = top - 8, as a call would leave it.
  std::uintptr_t* p = top - 8;
  p[7] = 0;
  p[6] = reinterpret_cast<std::uintptr_t>(&StartFrame);
  p[5] = 0;                                               // rbp
  p[4] = 0;                                               // rbx
  p[3] = reinterpret_cast<std::uintptr_t>(entry);        // r12
  p[2] = argument;                                        // r13
  p[1] = reinterpret_cast<std::uintptr_t>(exitRoutine);  // r14
  p[0] = 0;                                               // r15
  return p;
}

__attribute__((naked)) void ContinueOnStack(void*, void (*)()) {
  asm volatile(
      "mov %rdi, %rsp\n"
      "call *%rsi\n"
      "ud2\n");
}

std::size_t StackReserve() { return 16384; }
void PlantStackGuard(void*) {}
bool StackGuardIntact(const void*) { return true; }
void* CurrentStackPointer() { return __builtin_frame_address(0); }

void CpuPowerOn(bool) {}
void CpuPowerOff() {}
void RequestHalt(int, const char*) {}

}  // namespace pc
