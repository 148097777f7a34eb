// The processor: registers, the interrupt flag, the vector table, software interrupts and
// the halt instruction.
//
// Every task runs on the one processor; hardware interrupts arrive asynchronously and run
// their handler on the stack of whatever code they interrupted, exactly where it was.
// Each machine's docs say how (docs/interrupts.md, docs/realpc.md).
#pragma once

#include <cstdint>

namespace pc {

using Byte = std::uint8_t;
using Word = std::uint16_t;

// Bits of the flags word that handlers and callers look at.
enum FlagBits : Word {
  CarryFlag = 0x0001,
  ZeroFlag = 0x0040,
  InterruptFlag = 0x0200,
};

// The processor registers as a software interrupt passes them. Far pointers that DOS and
// BIOS services take or return in a segment:offset pair travel as native pointers in the
// pointer fields named after the pair (DS:DX in `dsdx`, ES:BX in `esbx`); an interrupt
// vector travels in `vector`. Each machine turns them into what its DOS and BIOS take.
struct Registers;
using InterruptHandler = void (*)(Registers&);

struct Registers {
  Word ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  Word flags = 0;
  void* dsdx = nullptr;
  void* esbx = nullptr;
  InterruptHandler vector = nullptr;

  Byte AL() const { return Byte(ax & 0xFF); }
  Byte AH() const { return Byte(ax >> 8); }
  Byte BL() const { return Byte(bx & 0xFF); }
  Byte BH() const { return Byte(bx >> 8); }
  Byte CL() const { return Byte(cx & 0xFF); }
  Byte CH() const { return Byte(cx >> 8); }
  Byte DL() const { return Byte(dx & 0xFF); }
  Byte DH() const { return Byte(dx >> 8); }
  void SetAL(Byte v) { ax = Word((ax & 0xFF00) | v); }
  void SetAH(Byte v) { ax = Word((ax & 0x00FF) | (Word(v) << 8)); }
  void SetBL(Byte v) { bx = Word((bx & 0xFF00) | v); }
  void SetBH(Byte v) { bx = Word((bx & 0x00FF) | (Word(v) << 8)); }
  void SetCL(Byte v) { cx = Word((cx & 0xFF00) | v); }
  void SetCH(Byte v) { cx = Word((cx & 0x00FF) | (Word(v) << 8)); }
  void SetDL(Byte v) { dx = Word((dx & 0xFF00) | v); }
  void SetDH(Byte v) { dx = Word((dx & 0x00FF) | (Word(v) << 8)); }
  bool Carry() const { return flags & CarryFlag; }
  bool Zero() const { return flags & ZeroFlag; }
  void SetCarry(bool on) { flags = on ? Word(flags | CarryFlag) : Word(flags & ~CarryFlag); }
  void SetZero(bool on) { flags = on ? Word(flags | ZeroFlag) : Word(flags & ~ZeroFlag); }
};

// --- The interrupt flag -------------------------------------------------------------

// cli, sti and pushf. Each machine gives these in its processor's interrupt_flag.h, inline
// where the machine can make them so (the real PC's build defines OXBOW_REAL_PC):
//   void DisableInterrupts();            cli: hold hardware interrupts pending
//   void EnableInterrupts();             sti: allow them again; pending IRQs are delivered
//   bool InterruptsEnabled();
//   Word SaveFlags();                    pushf: InterruptFlag is the meaningful bit
//   void InterruptFence();               no instruction: keeps the compiler from moving
//                                        memory accesses across it, so that code an
//                                        interrupt may run sees them on the right side
//                                        of a flag that guards them
}  // namespace pc

#if defined(OXBOW_REAL_PC)
#include "realpc/cpu/interrupt_flag.h"
#else
#include "virtualpc/cpu/interrupt_flag.h"
#endif

namespace pc {

// popf: IF as the saved word has it (pending IRQs delivered when it sets IF); the other
// flags belong to the code around the call.
inline void RestoreFlags(Word flags) {
  if (flags & InterruptFlag) {
    EnableInterrupts();
  } else {
    DisableInterrupts();
  }
}

// cli for the length of a scope: the flags word saved, IF cleared, and put back as it was
// (so sections nest, and a section opened with interrupts off leaves them off).
class InterruptsOff {
 public:
  InterruptsOff() : flags_(SaveFlags()) { DisableInterrupts(); }
  ~InterruptsOff() { RestoreFlags(flags_); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  Word flags_;
};

// sti for the length of a scope (a BIOS service that waits for its device), the flags
// word put back as it was at the end.
class InterruptsOn {
 public:
  InterruptsOn() : flags_(SaveFlags()) { EnableInterrupts(); }
  ~InterruptsOn() { RestoreFlags(flags_); }
  InterruptsOn(const InterruptsOn&) = delete;
  InterruptsOn& operator=(const InterruptsOn&) = delete;

 private:
  Word flags_;
};

// --- The vector table ---------------------------------------------------------------

// The raw table of 256 entries, as DOS functions 35h and 25h read and write it.
InterruptHandler VectorEntry(Byte number);
void SetVectorEntry(Byte number, InterruptHandler handler);

// INT n: save the flags, clear IF, call the vector's handler with the registers, then put
// IF back as it was. The handler's carry and zero flags reach the caller in r.flags.
void Interrupt(Byte number, Registers& r);
// "pushf; call far": how a hook calls the handler it replaced. IF is left as it is.
void CallHandler(InterruptHandler handler, Registers& r);

// --- Halt and waits -----------------------------------------------------------------

// hlt: wait for the next hardware interrupt (with IF set) and return after its handler.
// An idle processor does no work meanwhile.
void HaltUntilInterrupt();

// The halt of a handler of DOS's idle interrupt 28h, entered with IF clear: set IF and
// wait as one step, as `sti; hlt` does, until the next hardware interrupt (taken inside,
// so a timer tick there may switch tasks), for about a tick at most; a machine whose DOS
// waits for more than interrupts (the virtual PC's: the output and the end of the program
// it runs) ends the wait on those too. Returns with IF set.
void IdleHalt();

// An interruptible wait of at least the given length, during which interrupts are taken
// as they arrive (a timer tick inside may switch tasks). The console's delay. A machine
// may round it up to its clock's step (a real PC's is the BIOS tick).
void InterruptibleWait(std::uint32_t microseconds);

}  // namespace pc
